// The commands that send nothing but their code (or one flag) and copy a
// fixed part of the response.
#include "diag/mailbox.h"

using namespace korvan::diag;

extern "C" {

// Where the spec has a response window, exchange refuses a null out before anything is sent.
uint64_t ReadNvparms(uint32_t adapter, void *out) { return exchange(adapter, command::kReadNvparms, out); }
// The pointer argument of the link and ring commands is ignored. Passing nullptr on works only
// while their specs have an empty response window; otherwise exchange would refuse them unsent.
uint64_t InitLink(uint32_t adapter, void *) { return exchange(adapter, command::kInitLink, nullptr); }
uint64_t DownLink(uint32_t adapter, void *) { return exchange(adapter, command::kDownLink, nullptr); }
uint64_t ConfigLink(uint32_t adapter, void *) { return exchange(adapter, command::kConfigLink, nullptr); }
uint64_t ConfigRing(uint32_t adapter, void *) { return exchange(adapter, command::kConfigRing, nullptr); }
uint64_t ResetRing(uint32_t adapter, void *) { return exchange(adapter, command::kResetRing, nullptr); }
uint64_t PartSlim(uint32_t adapter, void *out) { return exchange(adapter, command::kPartSlim, out); }
uint64_t ReadConfig(uint32_t adapter, void *out) { return exchange(adapter, command::kReadConfig, out); }
uint64_t ReadRconfig(uint32_t adapter, void *out) { return exchange(adapter, command::kReadRconfig, out); }
uint64_t ReadXri(uint32_t adapter, void *out) { return exchange(adapter, command::kReadXri, out); }
uint64_t ReadLinkStatus(uint32_t adapter, void *out) { return exchange(adapter, command::kReadLinkStatus, out); }

uint64_t ReadStatus(uint32_t adapter, void *out, uint32_t clear) {
    Mailbox mailbox(command::kReadStatus);
    // Only bit 0 of clear counts: 1 and 3 set the flag, 2 does not.
    mailbox.word(1, (clear & 1u) ? KORVAN_MBX_REQUEST_FLAG : 0u);
    return exchange(adapter, mailbox, out);
}

uint64_t ReadRev(uint32_t adapter, MailboxCommand *record) {
    if (!record)
        return KORVAN_ERR_MAILBOX_NOT_SENT;
    // The command is built in the caller's record, which is cleared first and receives the
    // response in place. That is why send is enough here and no window is copied out.
    Mailbox mailbox(command::kReadRev, record->bytes);
    mailbox.word(1, KORVAN_MBX_REQUEST_FLAG);
    return mailbox.send(adapter);
}

// Works in the caller's record as ReadRev does, so its earlier contents are gone even when the
// send fails.
uint64_t ReadNvramParams(uint32_t adapter, MailboxCommand *record) {
    if (!record)
        return KORVAN_ERR_MAILBOX_NOT_SENT;
    constexpr uint32_t kAllRegions = 0xFFFFFFFFu;
    Mailbox mailbox(command::kReadNvramParams, record->bytes);
    mailbox.word(1, kAllRegions).word(2, kAllRegions).word(3, kAllRegions);
    return mailbox.send(adapter);
}

} // extern "C"

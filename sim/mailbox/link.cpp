// Link, ring and status commands: NV parameters, link up and down, the
// memory partition, configuration, ring configuration, status counters,
// exchange resources and link error counters. Records are big-endian words
// drawn from the adapter's first port.
#include <array>
#include <cstring>
#include <initializer_list>

#include "board/board.h"
#include "dispatch/mailbox_processor.h"
#include "hba/statistics.h"
#include "hba/topology.h"
#include "pqd/pqd.h"

namespace pqdsim {
namespace {

// answerExchanges subtracts the ports in use from this limit and the next, and answerConfig
// reports both limits, so the two answers agree.
constexpr uint32_t kMaxExchanges = 0x400;
constexpr uint32_t kMaxRemotePorts = 0x200;
constexpr uint32_t kRingCount = 4;
// One word per ring, indexed by ring number. answerPartition and answerRingConfig both read it, so
// the host sees the same values from either command.
constexpr std::array<uint32_t, kRingCount> kRingEntries{0x00200020, 0x00200020, 0x00100010, 0x00100010};
constexpr uint32_t kSlimSize = 0x1000;

// Null for an adapter without ports; the callers then answer zeros for the port's fields.
const Port *firstPort(const Adapter &a) { return a.ports.empty() ? nullptr : &a.ports.front(); }

// Words from `first` on, in order.
void answerWords(MailboxRequest &r, unsigned first, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words)
        r.answerWord(first++, w);
}

// Half 0 packs bytes 0 to 3 and half 1 bytes 4 to 7, first byte highest: 10 00 00 C9 gives
// 0x100000C9. Since answerWord stores big-endian, the name's bytes reach the record in their own
// order.
uint32_t wwnWord(const Wwn &w, unsigned half) {
    uint32_t v = 0;
    for (unsigned i = 0; i < 4; ++i)
        v = v << 8 | w[half * 4 + i];
    return v;
}

// Keeps the count modulo 2^32, so 0x100000005 is answered as 5.
uint32_t low32(int64_t counter) { return static_cast<uint32_t>(counter); }

uint16_t answerNvParameters(MailboxRequest &r) {
    const Port *p = firstPort(r.adapter);
    Wwn portWwn = p ? p->portWwn : Wwn{};
    // The low byte of the port's address: 0x0101EF gives 0xEF.
    uint32_t hardAlpa = p ? p->fcId & 0xFFu : 0u;
    answerWords(r, 1,
                {hardAlpa, wwnWord(portWwn, 0), wwnWord(portWwn, 1), wwnWord(r.adapter.nodeWwn, 0),
                 wwnWord(r.adapter.nodeWwn, 1), 0 /* topology: loop, then point to point */, 0 /* speed: auto */});
    return mailbox::status::kSuccess;
}

// Undoes takeLinkDown by putting back the saved port states. With the link already up it changes
// nothing and still succeeds.
uint16_t bringLinkUp(MailboxRequest &r) {
    Adapter &a = r.adapter;
    if (board(a).linkDown) {
        BoardState &b = changeBoard(a);
        // Saved states pair with ports by position; the double bound keeps the loop inside both
        // lists should their lengths differ.
        for (std::size_t i = 0; i < a.ports.size() && i < b.portStatesBeforeDown.size(); ++i)
            setPortState(a, a.ports[i], b.portStatesBeforeDown[i]);
        b.linkDown = false;
    }
    return mailbox::status::kSuccess;
}

uint16_t takeLinkDown(MailboxRequest &r) {
    Adapter &a = r.adapter;
    // A second down command must not save again: it would record LINKDOWN for the ports, and the
    // next link up would restore that in place of their real states.
    if (!board(a).linkDown) {
        BoardState &b = changeBoard(a);
        b.portStatesBeforeDown.clear();
        for (Port &p : a.ports) {
            // Saved before setPortState, which replaces the state bringLinkUp needs.
            b.portStatesBeforeDown.push_back(p.state);
            setPortState(a, p, HBA_PORTSTATE_LINKDOWN);
        }
        b.linkDown = true;
    }
    return mailbox::status::kSuccess;
}

// For commands with nothing to model. The answer starts as a copy of the command, so the host gets
// its own parameters back under a fresh code and status.
uint16_t accept(MailboxRequest &) { return mailbox::status::kSuccess; }

uint16_t answerPartition(MailboxRequest &r) {
    r.answerWord(1, kRingCount);
    for (unsigned i = 0; i < kRingCount; ++i)
        r.answerWord(2 + i, kRingEntries[i]);
    // Word 6, straight after the ring entries in words 2 to 5.
    r.answerWord(2 + kRingCount, kSlimSize);
    return mailbox::status::kSuccess;
}

// Fills words 1 to 11. Without a port, words 1 to 4 and the port name are zero, while the node
// name and the limits are still answered.
uint16_t answerConfig(MailboxRequest &r) {
    const Port *p = firstPort(r.adapter);
    Wwn portWwn = p ? p->portWwn : Wwn{};
    answerWords(r, 1,
                {p ? p->type : 0u, p ? p->fcId : 0u, p ? p->speed : 0u, p ? p->maxFrameSize : 0u,
                 wwnWord(r.adapter.nodeWwn, 0), wwnWord(r.adapter.nodeWwn, 1), wwnWord(portWwn, 0),
                 wwnWord(portWwn, 1), kMaxExchanges, kMaxRemotePorts, kRingCount});
    return mailbox::status::kSuccess;
}

uint16_t answerRingConfig(MailboxRequest &r) {
    // Two words per ring, its number and then its entry: ring 0 takes words 1 and 2, ring 3 words
    // 7 and 8.
    for (unsigned i = 0; i < kRingCount; ++i) {
        r.answerWord(1 + 2 * i, i);
        r.answerWord(2 + 2 * i, kRingEntries[i]);
    }
    return mailbox::status::kSuccess;
}

uint16_t answerStatus(MailboxRequest &r) {
    // Taken by value, so the answer is built from one snapshot of the counters.
    PortCounters c = counters(r.adapter, 0);
    answerWords(r, 1,
                {low32(c.txFrames), low32(c.rxFrames), low32(c.txWords), low32(c.rxWords), low32(c.errorFrames),
                 low32(c.dumpedFrames), low32(c.lipCount), low32(c.nosCount)});
    // word() reads the command, not the answer, so the flag is intact although answerWords has
    // just put txFrames into word 1. The reset comes last, so the host gets the counts from before
    // it.
    if (r.word(1) & mailbox::kRequestFlag)
        resetCounters(r.adapter, 0);
    return mailbox::status::kSuccess;
}

uint16_t answerExchanges(MailboxRequest &r) {
    const Port *p = firstPort(r.adapter);
    // Each discovered port counts as one exchange and one remote port in use: with 3 discovered,
    // 1021 exchanges and 509 remote ports are answered as free.
    auto inUse = static_cast<uint32_t>(p ? p->discovered.size() : 0);
    answerWords(r, 1, {kMaxExchanges, kMaxExchanges - inUse, kMaxRemotePorts, kMaxRemotePorts - inUse});
    return mailbox::status::kSuccess;
}

uint16_t answerLinkStatus(MailboxRequest &r) {
    const PortCounters &c = counters(r.adapter, 0);
    answerWords(r, 1,
                {low32(c.linkFailureCount), low32(c.lossOfSyncCount), low32(c.lossOfSignalCount),
                 low32(c.primitiveSeqProtocolErrCount), low32(c.invalidTxWordCount), low32(c.invalidCRCCount)});
    return mailbox::status::kSuccess;
}

// Smallest send length, for handlers that read no parameter word. answerStatus reads word 1 and so
// asks for 8 bytes.
constexpr uint32_t kHeader = mailbox::kWordSize;

// The last number is the shortest response accepted. Here 32 bytes hold the header and words 1 to
// 7 exactly; where a command's minimum exceeds what its handler fills, the rest of the answer
// still holds the command's bytes.
const CommandRegistration kNv{mailbox::command::kReadNv, {answerNvParameters, kHeader, 32}};
const CommandRegistration kInitLink{mailbox::command::kInitLink, {bringLinkUp, kHeader, 12}};
const CommandRegistration kDownLink{mailbox::command::kDownLink, {takeLinkDown, kHeader, 12}};
const CommandRegistration kConfigLink{mailbox::command::kConfigLink, {accept, kHeader, 84}};
const CommandRegistration kPartSlim{mailbox::command::kPartSlim, {answerPartition, kHeader, 44}};
const CommandRegistration kConfigRing{mailbox::command::kConfigRing, {accept, kHeader, 36}};
const CommandRegistration kResetRing{mailbox::command::kResetRing, {accept, kHeader, 12}};
const CommandRegistration kReadConfig{mailbox::command::kReadConfig, {answerConfig, kHeader, 92}};
const CommandRegistration kReadRconfig{mailbox::command::kReadRconfig, {answerRingConfig, kHeader, 52}};
const CommandRegistration kReadStatus{mailbox::command::kReadStatus, {answerStatus, 8, 92}};
const CommandRegistration kReadXri{mailbox::command::kReadXri, {answerExchanges, kHeader, 44}};
const CommandRegistration kLinkStatus{mailbox::command::kReadLinkStatus, {answerLinkStatus, kHeader, 84}};

} // namespace
} // namespace pqdsim

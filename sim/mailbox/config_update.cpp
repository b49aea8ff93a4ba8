// The configuration update command (0x1B): write an entry into a region
// (selector 2), initialise a region (selector 1), end a sequence of writes
// (selector 3). The simulated access library carries the whole record to
// the adapter, so an entry is read from offset 20 for as many bytes as its
// length field gives, whatever command length the host named.
#include <algorithm>

#include "config/config_area.h"
#include "dispatch/mailbox_processor.h"

namespace pqdsim {
namespace {

uint32_t regionOf(const MailboxRequest &r) { return r.word(2) & mailbox::kRegionMask; }
uint32_t lengthOf(const MailboxRequest &r) { return r.word(2) >> mailbox::kLengthShift; }

uint16_t writeEntry(MailboxRequest &r) {
    auto bytes = writableRegion(r.adapter, regionOf(r));
    uint32_t length = lengthOf(r);
    if (bytes.empty() || length > bytes.size() || length > mailbox::kDataSize)
        return mailbox::status::kBadParameter;
    auto entry = r.commandBytes().subspan(mailbox::kDataOffset, length);
    std::copy(entry.begin(), entry.end(), bytes.begin());
    return mailbox::status::kSuccess;
}

uint16_t initialiseRegion(MailboxRequest &r) {
    auto bytes = writableRegion(r.adapter, regionOf(r));
    uint32_t length = lengthOf(r);
    if (bytes.empty() || length > bytes.size())
        return mailbox::status::kBadParameter;
    std::fill_n(bytes.begin(), length, uint8_t{0});
    return mailbox::status::kSuccess;
}

uint16_t update(MailboxRequest &r) {
    switch (r.word(1) & mailbox::kSelectorMask) {
    case mailbox::kSelectConfig:
        return writeEntry(r);
    case mailbox::kSelectInitRegion:
        return initialiseRegion(r);
    case mailbox::kSelectCleanup:
        return mailbox::status::kSuccess;
    default:
        return mailbox::status::kBadParameter;
    }
}

// Parameter words 1 to 4 sent; the header and word 1..3 answered.
const CommandRegistration kUpdate{mailbox::command::kUpdateConfig, {update, 20, 16}};

} // namespace
} // namespace pqdsim

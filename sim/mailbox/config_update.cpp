// The configuration update command (0x1B): write an entry into a region
// (selector 2), initialise a region (selector 1), end a sequence of writes
// (selector 3). The simulated access library carries the whole record to
// the adapter, so an entry is read from offset 20 for as many bytes as its
// length field gives, whatever command length the host named.
#include <algorithm>

#include "config/config_area.h"
#include "mailbox/processor.h"

namespace pqdsim {
namespace {

uint32_t regionOf(const MailboxRequest &r) { return r.word(2) & KORVAN_MBX_REGION_MASK; }
uint32_t lengthOf(const MailboxRequest &r) { return r.word(2) >> KORVAN_MBX_LENGTH_SHIFT; }

uint16_t writeEntry(MailboxRequest &r) {
    auto bytes = regionBytes(r.adapter, regionOf(r));
    uint32_t length = lengthOf(r);
    if (bytes.empty() || length > bytes.size() || length > KORVAN_MAILBOX_DATA_SIZE)
        return mbx_status::kBadParameter;
    auto entry = r.commandBytes().subspan(KORVAN_MAILBOX_DATA_OFFSET, length);
    std::copy(entry.begin(), entry.end(), bytes.begin());
    return mbx_status::kSuccess;
}

uint16_t initialiseRegion(MailboxRequest &r) {
    auto bytes = regionBytes(r.adapter, regionOf(r));
    uint32_t length = lengthOf(r);
    if (bytes.empty() || length > bytes.size())
        return mbx_status::kBadParameter;
    std::fill_n(bytes.begin(), length, uint8_t{0});
    return mbx_status::kSuccess;
}

uint16_t update(MailboxRequest &r) {
    switch (r.word(1) & KORVAN_MBX_SELECTOR_MASK) {
    case KORVAN_MBX_SELECT_CONFIG:
        return writeEntry(r);
    case KORVAN_MBX_SELECT_INIT_REGION:
        return initialiseRegion(r);
    case KORVAN_MBX_SELECT_CLEANUP:
        return mbx_status::kSuccess;
    default:
        return mbx_status::kBadParameter;
    }
}

// Parameter words 1 to 4 sent; the header and word 1..3 answered.
const CommandRegistration kUpdate{KORVAN_MBX_UPDATE_CONFIG, {update, 20, 16}};

} // namespace
} // namespace pqdsim

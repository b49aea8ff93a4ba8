// The dump command (0x17): adapter memory (selector 1) or a configuration
// region (selector 2). Dumped data from offset 20 are the adapter's bytes as
// kept, so its 32-bit words arrive in host order.
#include <algorithm>

#include "config/config_area.h"
#include "mailbox/processor.h"

namespace pqdsim {
namespace {

constexpr uint32_t kAlignment = 4;

uint16_t dumpMemory(MailboxRequest &r) {
    uint32_t address = r.word(3);
    uint32_t count = r.word(4);
    if (address % kAlignment)
        return mbx_status::kBadParameter;
    auto data = r.answerData();
    if (uint64_t{count} * KORVAN_MAILBOX_WORD_SIZE > data.size())
        return mbx_status::kResponseLength;
    if (!r.adapter.memory.read(address, data.first(count * KORVAN_MAILBOX_WORD_SIZE)))
        return mbx_status::kBadAddress;
    return mbx_status::kSuccess;
}

uint16_t dumpRegion(MailboxRequest &r) {
    uint32_t region = r.word(2) & KORVAN_MBX_REGION_MASK;
    uint32_t offset = r.word(2) >> KORVAN_MBX_LENGTH_SHIFT;
    uint64_t wanted = uint64_t{r.word(4)} * KORVAN_MAILBOX_WORD_SIZE;
    auto bytes = regionBytes(r.adapter, region);
    if (bytes.empty() || offset > bytes.size())
        return mbx_status::kBadParameter;
    auto data = r.answerData();
    auto n = static_cast<uint32_t>(std::min<uint64_t>({wanted, bytes.size() - offset, data.size()}));
    std::copy_n(bytes.begin() + offset, n, data.begin());
    r.answerWord(4, n);
    return mbx_status::kSuccess;
}

uint16_t dump(MailboxRequest &r) {
    switch (r.word(1) & KORVAN_MBX_SELECTOR_MASK) {
    case KORVAN_MBX_SELECT_MEMORY:
        return dumpMemory(r);
    case KORVAN_MBX_SELECT_CONFIG:
        return dumpRegion(r);
    default:
        return mbx_status::kBadParameter;
    }
}

// Parameter words 1 to 4; the answer's length depends on the request.
const CommandRegistration kDump{KORVAN_MBX_DUMP, {dump, 20, 20}};

} // namespace
} // namespace pqdsim

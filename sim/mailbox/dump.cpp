// The dump command (0x17): adapter memory (selector 1) or a configuration
// region (selector 2). Dumped data from offset 20 are the adapter's bytes as
// kept, so its 32-bit words arrive in host order.
#include <algorithm>

#include "config/config_area.h"
#include "dispatch/mailbox_processor.h"
#include "memory/memory_part.h"

namespace pqdsim {
namespace {

constexpr uint32_t kAlignment = 4;

uint16_t dumpMemory(MailboxRequest &r) {
    uint32_t address = r.word(3);
    uint32_t count = r.word(4);
    if (address % kAlignment)
        return mailbox::status::kBadParameter;
    auto data = r.answerData();
    if (uint64_t{count} * mailbox::kWordSize > data.size())
        return mailbox::status::kResponseLength;
    if (!memory(r.adapter).read(address, data.first(count * mailbox::kWordSize)))
        return mailbox::status::kBadAddress;
    return mailbox::status::kSuccess;
}

uint16_t dumpRegion(MailboxRequest &r) {
    uint32_t region = r.word(2) & mailbox::kRegionMask;
    uint32_t offset = r.word(2) >> mailbox::kLengthShift;
    uint64_t wanted = uint64_t{r.word(4)} * mailbox::kWordSize;
    auto bytes = regionBytes(r.adapter, region);
    if (bytes.empty() || offset > bytes.size())
        return mailbox::status::kBadParameter;
    auto data = r.answerData();
    auto n = static_cast<uint32_t>(std::min<uint64_t>({wanted, bytes.size() - offset, data.size()}));
    std::copy_n(bytes.begin() + offset, n, data.begin());
    r.answerWord(4, n);
    return mailbox::status::kSuccess;
}

uint16_t dump(MailboxRequest &r) {
    switch (r.word(1) & mailbox::kSelectorMask) {
    case mailbox::kSelectMemory:
        return dumpMemory(r);
    case mailbox::kSelectConfig:
        return dumpRegion(r);
    default:
        return mailbox::status::kBadParameter;
    }
}

// Parameter words 1 to 4; the answer's length depends on the request.
const CommandRegistration kDump{mailbox::command::kDump, {dump, 20, 20}};

} // namespace
} // namespace pqdsim

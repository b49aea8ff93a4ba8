// The flash command (0x01): the host erases 64 KB sectors and programs
// blocks at flash addresses of its choosing (an absolute image). After the
// last block the firmware reads its flash again as at a start: the flash
// load list is rebuilt from the images chained from 0x20000.
#include "boot/load_lists.h"
#include "flash/flash.h"
#include "flash/flash_commands.h"

namespace pqdsim {
namespace {

constexpr unsigned kFlagsWord = 1, kAddressWord = 2, kCountWord = 3, kDataOffsetWord = 4;

uint16_t eraseSector(MailboxRequest &r) {
    if (r.word(kCountWord) != FlashDevice::kSectorSize)
        return mailbox::status::kBadParameter;
    return statusOf(flashOf(r.adapter)->eraseSector(r.word(kAddressWord)));
}

uint16_t programBlock(MailboxRequest &r) {
    Adapter &a = r.adapter;
    uint32_t count = r.word(kCountWord);
    if (count == 0 || count > kMaxBlock)
        return mailbox::status::kBadParameter;
    if (cutsBlockCommand(a))
        return mailbox::status::kPowerLost;
    auto block = stagedBlock(a, r.word(kDataOffsetWord), count);
    if (!block)
        return mailbox::status::kBadAddress;
    if (uint16_t status = statusOf(flashOf(a)->program(r.word(kAddressWord), *block)))
        return status;
    if (r.word(kFlagsWord) & mailbox::kLoadLast)
        rebuildFlashLoadList(a);
    return mailbox::status::kSuccess;
}

uint16_t flashWrite(MailboxRequest &r) {
    if (uint16_t refused = admitFlashCommand(r))
        return refused;
    return r.word(kFlagsWord) & mailbox::kLoadErase ? eraseSector(r) : programBlock(r);
}

// Flags, flash address, byte count and data offset in words 1 to 4.
const CommandRegistration kFlashWrite{mailbox::command::kFlashWrite, {flashWrite, 20, 4}};

} // namespace
} // namespace pqdsim

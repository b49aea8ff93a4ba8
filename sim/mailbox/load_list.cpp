// Removal of a flash load-list entry (0x1D). The list lives in adapter
// memory: the anchor word at 0x79C holds the address of the first entry,
// each entry's word 0 the next one's, and the last entry points back at the
// anchor; words 4 and 5 of an entry hold its image identifier.
#include "flash/flash.h"
#include "mailbox/processor.h"

namespace pqdsim {
namespace {

constexpr uint32_t kImageAddressOffset = 8;
constexpr uint32_t kImageIdOffset = 16;
constexpr uint32_t kSecondWordOffset = 20;
// A chain longer than this never leads back to its anchor.
constexpr unsigned kMaxEntries = 256;

uint16_t deleteEntry(MailboxRequest &r) {
    if ((r.word(1) & KORVAN_MBX_DELETE_SELECTOR_MASK) != KORVAN_MBX_DELETE_FLASH)
        return mbx_status::kBadParameter;
    AdapterMemory &memory = r.adapter.memory;
    uint32_t link = KORVAN_MEM_FLASH_LOAD_LIST; // the word that points at `entry`
    uint32_t entry = 0;
    if (!memory.readWord(link, entry))
        return mbx_status::kBadAddress;
    for (unsigned steps = 0; entry != KORVAN_MEM_FLASH_LOAD_LIST; ++steps) {
        uint32_t next = 0, programId = 0, second = 0;
        if (steps == kMaxEntries || !memory.readWord(entry, next) ||
            !memory.readWord(entry + kImageIdOffset, programId) ||
            !memory.readWord(entry + kSecondWordOffset, second))
            return mbx_status::kBadAddress;
        if (programId == r.word(2) && second == r.word(3)) {
            uint32_t image = 0;
            memory.readWord(entry + kImageAddressOffset, image);
            if (!memory.writeWord(link, next))
                return mbx_status::kBadAddress;
            forgetFlashImage(r.adapter, image); // so that it stays removed at the next start
            return mbx_status::kSuccess;
        }
        link = entry;
        entry = next;
    }
    return mbx_status::kNoEntry;
}

// Selector and image identifier in words 1 to 3.
const CommandRegistration kDelete{KORVAN_MBX_DELETE_ENTRY, {deleteEntry, 16, 8}};

} // namespace
} // namespace pqdsim

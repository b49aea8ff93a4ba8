// Removal of a flash load-list entry (0x1D). The list lives in adapter
// memory: the anchor word at 0x79C holds the address of the first entry,
// each entry's word 0 the next one's, and the last entry points back at the
// anchor; words 4 and 5 of an entry hold its image identifier.
#include "dispatch/mailbox_processor.h"
#include "flash/flash.h"
#include "memory/memory_part.h"

namespace pqdsim {
namespace {

constexpr uint32_t kImageAddressOffset = 8;
constexpr uint32_t kImageIdOffset = 16;
constexpr uint32_t kSecondWordOffset = 20;
// A chain longer than this never leads back to its anchor.
constexpr unsigned kMaxEntries = 256;

uint16_t deleteEntry(MailboxRequest &r) {
    if ((r.word(1) & mailbox::kDeleteSelectorMask) != mailbox::kDeleteFlash)
        return mailbox::status::kBadParameter;
    AdapterMemory &memory = pqdsim::memory(r.adapter);
    uint32_t link = location::kFlashLoadList; // the word that points at `entry`
    uint32_t entry = 0;
    if (!memory.readWord(link, entry))
        return mailbox::status::kBadAddress;
    for (unsigned steps = 0; entry != location::kFlashLoadList; ++steps) {
        uint32_t next = 0, programId = 0, second = 0;
        if (steps == kMaxEntries || !memory.readWord(entry, next) ||
            !memory.readWord(entry + kImageIdOffset, programId) ||
            !memory.readWord(entry + kSecondWordOffset, second))
            return mailbox::status::kBadAddress;
        if (programId == r.word(2) && second == r.word(3)) {
            uint32_t image = 0;
            memory.readWord(entry + kImageAddressOffset, image);
            if (!memory.writeWord(link, next))
                return mailbox::status::kBadAddress;
            forgetFlashImage(r.adapter, image); // so that it stays removed at the next start
            return mailbox::status::kSuccess;
        }
        link = entry;
        entry = next;
    }
    return mailbox::status::kNoEntry;
}

// Selector and image identifier in words 1 to 3.
const CommandRegistration kDelete{mailbox::command::kDeleteEntry, {deleteEntry, 16, 8}};

} // namespace
} // namespace pqdsim

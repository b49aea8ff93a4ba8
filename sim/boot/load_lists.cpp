/*
 * Writes the flash and RAM load lists into adapter memory as rings: the anchor names the first and
 * last entry, and the end entries point back to the anchor. Both lists go through writeList, and a
 * ListLayout holds what differs between them.
 */
#include "boot/load_lists.h"

#include <algorithm>
#include <array>

#include "adapter/board_interface.h"
#include "flash/flash.h"
#include "memory/memory_part.h"

namespace pqdsim {

namespace {

constexpr uint32_t kWordSize = 4;
constexpr uint32_t kAnchorLastEntry = 4; // the anchor's second word names the last entry

// The second identifier word directly follows programIdWord, so that index must be at most
// entryWords - 2.
struct ListLayout {
    uint32_t anchor;
    uint32_t entries; // where the entries are kept
    uint32_t entryWords;
    unsigned programIdWord;
};
constexpr ListLayout kFlashLayout{location::kFlashLoadList, kFlashListEntries, 6, 4};
constexpr ListLayout kRamLayout{location::kRamLoadList, kRamListEntries, 9, 7};
// The entry sizes 6 and 9 are repeated from the layouts above and must change with them, or the
// areas could overlap unnoticed.
static_assert(kFlashListEntries + kMaxListedImages * 6 * 4 <= kRamListEntries);
static_assert(kRamListEntries + kMaxListedImages * 9 * 4 <= kProgramsFrom);

void writeList(AdapterMemory &memory, const ListLayout &layout, const std::vector<ListedProgram> &programs) {
    // Programs beyond the limit are dropped, which keeps the list inside its area.
    std::size_t n = std::min<std::size_t>(programs.size(), kMaxListedImages);
    // Entries lie back to back: RAM entry 2 starts 2 * 9 * 4 = 72 bytes after the first.
    auto at = [&](std::size_t i) { return layout.entries + static_cast<uint32_t>(i) * layout.entryWords * kWordSize; };
    memory.writeWord(layout.anchor, n ? at(0) : layout.anchor);
    memory.writeWord(layout.anchor + kAnchorLastEntry, n ? at(n - 1) : layout.anchor);
    for (std::size_t i = 0; i < n; ++i) {
        // Sized for the larger layout; words not set below are written as zero, clearing what an
        // earlier list left there.
        std::array<uint32_t, 9> words{};
        // A single entry has the anchor on both sides.
        words[0] = i + 1 < n ? at(i + 1) : layout.anchor;
        words[1] = i > 0 ? at(i - 1) : layout.anchor;
        words[2] = programs[i].address;
        words[3] = programs[i].size;
        words[layout.programIdWord] = programs[i].programId;
        words[layout.programIdWord + 1] = programs[i].secondWord;
        for (uint32_t w = 0; w < layout.entryWords; ++w)
            memory.writeWord(at(i) + w * kWordSize, words[w]);
    }
}

} // namespace

void rebuildFlashLoadList(Adapter &a) {
    const FlashDevice *flash = flashOf(a);
    if (!flash)
        return;
    std::vector<ListedProgram> listed;
    // Images whose identifier names no program stay in the chain but are not listed.
    for (const FlashImage &image : imageChain(*flash))
        if (namesProgram(image.programId))
            listed.push_back({kFlashWindow + image.offset, image.length, image.programId, image.secondWord});
    writeList(memory(a), kFlashLayout, listed);
}

void writeRamLoadList(Adapter &a, const std::vector<ListedProgram> &programs) {
    writeList(memory(a), kRamLayout, programs);
}

} // namespace pqdsim

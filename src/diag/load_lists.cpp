// The flash and RAM load lists: chains of entries in adapter memory that
// start and end at an anchor word, read through memory dumps.
#include <array>

#include "korvan/firmware.h"

namespace {

// Where a list lives and how its entries map onto a LoadListEntry.
struct ListFormat {
    uint32_t anchor;
    uint32_t entryWords;
    unsigned programIdWord; // the second identification word follows it
    uint32_t descriptionKind;
};
constexpr ListFormat kFlashList{KORVAN_FLASH_LIST_ANCHOR, KORVAN_FLASH_ENTRY_WORDS, 4, KORVAN_LIST_FLASH};
constexpr ListFormat kRamList{KORVAN_RAM_LIST_ANCHOR, KORVAN_RAM_ENTRY_WORDS, 7, KORVAN_LIST_RAM};
constexpr std::size_t kLargestEntryWords = KORVAN_RAM_ENTRY_WORDS;
static_assert(kFlashList.programIdWord + 2 <= kFlashList.entryWords);
static_assert(kRamList.programIdWord + 2 <= kRamList.entryWords);

uint64_t nextEntry(uint32_t adapter, const ListFormat &list, LoadListEntry *entry, uint32_t *cursor) {
    if (!entry || !cursor)
        return KORVAN_ERR_MAILBOX_NOT_SENT;
    if (*cursor == list.anchor)
        return KORVAN_LIST_END;
    if (*cursor == 0) {
        uint32_t first = 0;
        if (uint64_t result = DumpMemory(adapter, &first, list.anchor, 1))
            return result;
        *cursor = first;
        if (*cursor == list.anchor)
            return KORVAN_LIST_EMPTY;
    }
    std::array<uint32_t, kLargestEntryWords> words{};
    if (uint64_t result = DumpMemory(adapter, words.data(), *cursor, list.entryWords))
        return result;
    *entry = LoadListEntry{};
    entry->next = words[0];
    entry->secondLink = words[1];
    entry->imageAddress = words[2];
    entry->fourthWord = words[3];
    entry->imageId = ImageId{words[list.programIdWord], words[list.programIdWord + 1]};
    GetProgramDescription(adapter, list.descriptionKind, entry); // a failure keeps the entry
    *cursor = entry->next;
    return KORVAN_DIAG_OK;
}

// Steps through the list into list->entries until it ends, fails or fills
// the record; a chain that never returns to the anchor ends there too.
uint64_t readList(uint32_t adapter, const ListFormat &format, LoadList *list) {
    if (!list)
        return KORVAN_ERR_MAILBOX_NOT_SENT;
    uint32_t cursor = 0;
    list->count = 0;
    uint64_t result = nextEntry(adapter, format, &list->entries[0], &cursor);
    if (result != KORVAN_DIAG_OK)
        return result;
    while (++list->count < KORVAN_LOAD_LIST_CAPACITY) {
        result = nextEntry(adapter, format, &list->entries[list->count], &cursor);
        if (result != KORVAN_DIAG_OK)
            return result == KORVAN_LIST_END ? KORVAN_DIAG_OK : result;
    }
    return KORVAN_DIAG_OK;
}

} // namespace

extern "C" {

uint64_t GetNextFlashEntry(uint32_t adapter, LoadListEntry *entry, uint32_t *cursor) {
    return nextEntry(adapter, kFlashList, entry, cursor);
}

uint64_t GetNextRamEntry(uint32_t adapter, LoadListEntry *entry, uint32_t *cursor) {
    return nextEntry(adapter, kRamList, entry, cursor);
}

uint64_t ReadFlashLoadList(uint32_t adapter, LoadList *list) { return readList(adapter, kFlashList, list); }

uint64_t ReadRamLoadList(uint32_t adapter, LoadList *list) { return readList(adapter, kRamList, list); }

uint64_t DeleteImageType(uint32_t adapter, uint8_t type) {
    LoadList list{};
    if (uint64_t result = ReadFlashLoadList(adapter, &list))
        return result;
    for (uint32_t i = 0; i < list.count; ++i) {
        ImageId image = list.entries[i].imageId;
        if (image.programId == KORVAN_PROGRAM_NONE || image.programId == KORVAN_PROGRAM_ERASED)
            continue;
        if (KORVAN_PROGRAM_TYPE(image.programId) == type)
            if (uint64_t result = DeleteLoadEntry(adapter, image))
                return result;
    }
    return KORVAN_DIAG_OK;
}

} // extern "C"

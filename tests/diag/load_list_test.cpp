// The flash and RAM load lists read through memory dumps, their program
// descriptions, and the removal of all flash images of one type.
#include <gtest/gtest.h>

#include <cstring>

#include "firmware/flash_fixture.h"

namespace korvan::test {
namespace {

// Runs the load list calls against a simulated adapter and checks the returned lists, status codes
// and recorded commands. Each test calls startWithFlash first, giving the flash images and
// optionally the programs the world loads into RAM. It may then overwrite adapter memory with
// writeWords or arrange a failing mailbox, and both must happen before the call under test. A list
// is a chain in adapter memory: the word at the anchor leads to the first entry, and an entry
// whose next is the anchor ends it. Descriptions are fetched through a pointer in the program, and
// deletion by type walks the flash list.
constexpr uint32_t kFirmware = 0x02412114u;     // 2.10a4
constexpr uint32_t kOldFirmware = 0x02412030u;  // 2.00
constexpr uint32_t kBootBios = 0x03411713u;     // 1.70a3
constexpr uint32_t kFcode = 0x03420110u;        // id 0x42: low nibble 2

class LoadLists : public FlashTest {};

TEST_F(LoadLists, EmptyListsReadAsEmpty) {
    startWithFlash({});
    LoadList list{};
    // Stale values go in first: the read has to reset count even when it finds nothing, but it
    // leaves the reserved words to the caller.
    list.count = 77;
    list.reserved[0] = 0xAAAA;
    EXPECT_EQ(ReadFlashLoadList(0, &list), KORVAN_LIST_EMPTY);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.reserved[0], 0xAAAAu);
    EXPECT_EQ(ReadRamLoadList(0, &list), KORVAN_LIST_EMPTY);
    EXPECT_EQ(list.count, 0u);
}

TEST_F(LoadLists, OneFlashEntryWithItsImageAndDescription) {
    startWithFlash({imageJson(kOldFirmware, "T2D2.00", 7)});
    LoadList list{};
    ASSERT_EQ(ReadFlashLoadList(0, &list), 0u);
    ASSERT_EQ(list.count, 1u);
    const LoadListEntry &e = list.entries[0];
    // The only entry is also the last, so its next leads straight back to the anchor.
    EXPECT_EQ(e.next, KORVAN_FLASH_LIST_ANCHOR);
    EXPECT_EQ(e.imageAddress, kFirstImage);
    EXPECT_EQ(e.imageId.programId, kOldFirmware);
    EXPECT_EQ(e.imageId.secondWord, 7u);
    EXPECT_STREQ(e.description, "T2D2.00");
}

TEST_F(LoadLists, FlashEntriesInChainOrderEachPointingAtItsImage) {
    startWithFlash({imageJson(kOldFirmware, "old"), imageJson(kFirmware, "new"), imageJson(kBootBios, "bios")});
    LoadList list{};
    ASSERT_EQ(ReadFlashLoadList(0, &list), 0u);
    ASSERT_EQ(list.count, 3u);
    EXPECT_STREQ(list.entries[0].description, "old");
    EXPECT_STREQ(list.entries[1].description, "new");
    EXPECT_STREQ(list.entries[2].description, "bios");
    // Entry 0's next is the address of entry 1, and entry 1's next is the address of entry 2, so
    // the two differ by the size of one flash entry: six words, 24 bytes.
    EXPECT_EQ(list.entries[0].next, list.entries[1].next - 24); // entries one after another
    for (uint32_t i = 1; i < list.count; ++i)
        EXPECT_GT(list.entries[i].imageAddress, list.entries[i - 1].imageAddress);
    // The header the entry points at names the same image.
    std::array<uint32_t, 3> header{};
    // Three header words are enough, since word 1 holds the program id.
    ASSERT_EQ(DumpMemory(0, header.data(), list.entries[2].imageAddress, 3), 0u);
    EXPECT_EQ(header[1], kBootBios);
}

TEST_F(LoadLists, LongListStopsAtTheTenEntriesALoadListHolds) {
    std::vector<std::string> images;
    // Twelve images are two more than a load list holds. Their ids and texts differ by sequence
    // number, so a skipped or repeated entry would show.
    for (uint32_t i = 0; i < 12; ++i)
        images.push_back(imageJson(0x05410100u + i, "seq " + std::to_string(i)));
    startWithFlash(images);
    LoadList list{};
    ASSERT_EQ(ReadFlashLoadList(0, &list), 0u);
    // A full list still returns 0, so a caller that must know about further entries has to look at
    // the last entry's next.
    ASSERT_EQ(list.count, uint32_t{KORVAN_LOAD_LIST_CAPACITY});
    EXPECT_STREQ(list.entries[9].description, "seq 9");
    EXPECT_NE(list.entries[9].next, KORVAN_FLASH_LIST_ANCHOR) << "the last entry shows that the list goes on";
}

TEST_F(LoadLists, ChainThatNeverReturnsToTheAnchorEndsAtTenEntries) {
    startWithFlash({});
    // The anchor holds the address of the first entry. In the six words of a flash entry, word 0
    // is the next address and word 4 the program id.
    writeWords(KORVAN_FLASH_LIST_ANCHOR, {0x3000});
    writeWords(0x3000, {0x3100, 0, 0, 0, 0x05000001u, 0});
    writeWords(0x3100, {0x3000, 0, 0, 0, 0x05000002u, 0}); // back to the first, not to the anchor
    LoadList list{};
    ASSERT_EQ(ReadFlashLoadList(0, &list), 0u);
    EXPECT_EQ(list.count, uint32_t{KORVAN_LOAD_LIST_CAPACITY});
    // The two entries alternate: even indexes come from 0x3000 and odd ones from 0x3100, so index
    // 9 carries the second id. The capacity is what ends this walk.
    EXPECT_EQ(list.entries[9].imageId.programId, 0x05000002u);
}

TEST_F(LoadLists, CursorAtTheAnchorEndsWithoutAskingTheAdapter) {
    startWithFlash({imageJson(kFirmware, "fw")});
    LoadListEntry entry{};
    // Each list has its own anchor as end mark, so the cursor is set anew for the RAM call.
    uint32_t cursor = KORVAN_FLASH_LIST_ANCHOR;
    EXPECT_EQ(GetNextFlashEntry(0, &entry, &cursor), KORVAN_LIST_END);
    cursor = KORVAN_RAM_LIST_ANCHOR;
    EXPECT_EQ(GetNextRamEntry(0, &entry, &cursor), KORVAN_LIST_END);
    EXPECT_TRUE(journal().empty());
}

TEST_F(LoadLists, CursorWalkVisitsEachEntryThenEnds) {
    startWithFlash({imageJson(kFirmware, "fw"), imageJson(kBootBios, "bios")});
    LoadListEntry entry{};
    // Cursor 0 starts at the head of the list. Each call then stores the address of the following
    // entry, so the same variable must be passed on unchanged.
    uint32_t cursor = 0;
    ASSERT_EQ(GetNextFlashEntry(0, &entry, &cursor), 0u);
    EXPECT_EQ(entry.imageId.programId, kFirmware);
    ASSERT_EQ(GetNextFlashEntry(0, &entry, &cursor), 0u);
    EXPECT_EQ(entry.imageId.programId, kBootBios);
    // The last entry is still returned with 0; the end is reported only by the next call, which
    // finds the cursor at the anchor.
    EXPECT_EQ(cursor, KORVAN_FLASH_LIST_ANCHOR);
    EXPECT_EQ(GetNextFlashEntry(0, &entry, &cursor), KORVAN_LIST_END);
}

TEST_F(LoadLists, RamListHoldsTheWakeupFirmwareAndTheWorldsPrograms) {
    startWithFlash({imageJson(kOldFirmware, "old"), imageJson(kFirmware, "running")},
                   {imageJson(0x01410100u, "diag utility")});
    LoadList list{};
    ASSERT_EQ(ReadRamLoadList(0, &list), 0u);
    // One entry is the running firmware and one the loaded utility. The older flash image does not
    // appear.
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(list.entries[0].imageId.programId, kFirmware); // the last firmware image is named
    EXPECT_STREQ(list.entries[0].description, "running");
    EXPECT_EQ(list.entries[1].imageId.programId, 0x01410100u);
    EXPECT_STREQ(list.entries[1].description, "diag utility");
    EXPECT_EQ(list.entries[1].next, KORVAN_RAM_LIST_ANCHOR);
}

TEST_F(LoadLists, RamEntryTakesItsImageIdFromWords7And8) {
    startWithFlash({});
    writeWords(KORVAN_RAM_LIST_ANCHOR, {0x3000});
    // The nonzero words all differ, so a field read from the wrong offset is caught. Word 4, where
    // a flash entry keeps its program id, holds a believable id that must not be taken here.
    writeWords(0x3000, {KORVAN_RAM_LIST_ANCHOR, 0x11, 0x0, 0x33, 0x01000044u, 0x55, 0x66, 0x0A000001u, 0x88});
    LoadList list{};
    ASSERT_EQ(ReadRamLoadList(0, &list), 0u);
    ASSERT_EQ(list.count, 1u);
    const LoadListEntry &e = list.entries[0];
    EXPECT_EQ(e.secondLink, 0x11u);
    EXPECT_EQ(e.fourthWord, 0x33u);
    EXPECT_EQ(e.imageId.programId, 0x0A000001u);
    EXPECT_EQ(e.imageId.secondWord, 0x88u);
    EXPECT_STREQ(e.description, "<Unknown>");
}

TEST_F(LoadLists, FailedDumpEndsTheReadKeepingTheEntriesSoFar) {
    startWithFlash({imageJson(kFirmware, "fw"), imageJson(kBootBios, "bios")});
    // Dumps: anchor, entry 1 and its 3 description dumps, then entry 2.
    pqdsim_fail_mailbox(0, KORVAN_MBX_DUMP, 6, 0x0005, 0);
    LoadList list{};
    EXPECT_EQ(ReadFlashLoadList(0, &list), KORVAN_ERR_MAILBOX);
    // The error status does not mean an empty list: count covers the entries that were completed
    // before the failure, and they stay usable.
    EXPECT_EQ(list.count, 1u);
    EXPECT_EQ(list.entries[0].imageId.programId, kFirmware);
    EXPECT_EQ(gErrorData[0], KORVAN_MBX_DUMP);
    EXPECT_EQ(gErrorData[1], 0x0005);
}

TEST_F(LoadLists, FailedDescriptionKeepsTheEntryWithAnEmptyText) {
    startWithFlash({imageJson(kFirmware, "fw")});
    pqdsim_fail_mailbox(0, KORVAN_MBX_DUMP, 5, 0x0005, 0); // the text itself
    LoadList list{};
    // A description that cannot be read is not an error of the list. The read returns 0, so an
    // empty text is the only sign of it in the list.
    ASSERT_EQ(ReadFlashLoadList(0, &list), 0u);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.entries[0].imageId.programId, kFirmware);
    EXPECT_STREQ(list.entries[0].description, "");
}

// ---- Descriptions ----

// The text as read when each word's bytes come reversed.
std::string wordsReversed(const std::string &text) {
    std::array<char, 24> stored{};
    // At most 23 bytes are copied into the zeroed 24, so a terminating zero always remains.
    std::memcpy(stored.data(), text.data(), std::min<std::size_t>(text.size(), 23));
    std::string out;
    // The index i ^ 3 walks each word backwards: 0, 1, 2, 3 become 3, 2, 1, 0. The loop stops at
    // the first zero met in that order, which can cut the text short. In the 18 characters of
    // "KV4100 BIOS 1.70a3" the last word is 'a', '3', 0, 0, so index 16 reads byte 19, finds zero,
    // and "a3" is lost: 16 characters remain.
    for (std::size_t i = 0; i < stored.size() && stored[i ^ 3] != '\0'; ++i)
        out += stored[i ^ 3];
    return out;
}

struct DescriptionCase {
    const char *name;
    uint64_t hostEndian;
    uint32_t programId;
    bool reversed; // the text comes back with each word's bytes reversed
};

class Descriptions : public FlashTest, public ::testing::WithParamInterface<DescriptionCase> {};

// The simulated adapter keeps words of its images little-endian (boot
// firmware text the other way round), so on a little-endian host the
// switch 1 reads every text as written and 0 reverses it.
TEST_P(Descriptions, ReadByTheSwitchAndTheBootFirmwareException) {
    if (kNativeHostEndian != 1)
        GTEST_SKIP() << "written for a little-endian host";
    const auto &c = GetParam();
    const std::string text = "KV4100 BIOS 1.70a3";
    // The same image goes into flash and RAM, so one case checks both ways of reading the text.
    startWithFlash({imageJson(c.programId, text)}, {imageJson(c.programId, text)});
    // The object is named so that it lives until both lists have been read.
    HostEndian endian(c.hostEndian);
    std::string expected = c.reversed ? wordsReversed(text) : text;
    LoadList list{};
    ASSERT_EQ(ReadFlashLoadList(0, &list), 0u);
    EXPECT_EQ(std::string(list.entries[0].description), expected) << "flash";
    ASSERT_EQ(ReadRamLoadList(0, &list), 0u);
    ASSERT_GE(list.count, 1u); // functional firmware is in RAM twice: it runs, and the world loaded it
    EXPECT_EQ(std::string(list.entries[list.count - 1].description), expected) << "RAM";
}

// Boot firmware and functional firmware differ only at switch 2, where the first comes back
// reversed and the second as written. Switches 0 and 1 treat them alike.
INSTANTIATE_TEST_SUITE_P(LoadLists, Descriptions,
                         ::testing::Values(DescriptionCase{"firmware_switch_1", 1, kFirmware, false},
                                           DescriptionCase{"firmware_switch_0", 0, kFirmware, true},
                                           DescriptionCase{"firmware_switch_2", 2, kFirmware, false},
                                           DescriptionCase{"bios_switch_1", 1, kBootBios, false},
                                           DescriptionCase{"bios_switch_0", 0, kBootBios, true},
                                           DescriptionCase{"bios_switch_2", 2, kBootBios, true},
                                           DescriptionCase{"test_program", 1, 0x00410100u, false},
                                           DescriptionCase{"hli2_overlay", 1, 0x07410100u, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LoadLists, TextEndsAtALineFeedAndNeedsAnEndWithin24Bytes) {
    // The doubled backslash puts a \n escape into the JSON, which becomes a line feed in the
    // image. The second text fills all 24 bytes and leaves no room for its end, so it reads as
    // empty; the third has 23 characters and just fits.
    startWithFlash({imageJson(kFirmware, "abc\\ndef"), imageJson(kFirmware, "twenty-four characters!!"),
                    imageJson(kFirmware, "twenty-three characters")});
    LoadList list{};
    ASSERT_EQ(ReadFlashLoadList(0, &list), 0u);
    EXPECT_STREQ(list.entries[0].description, "abc");
    EXPECT_STREQ(list.entries[1].description, "");
    EXPECT_STREQ(list.entries[2].description, "twenty-three characters");
}

TEST_F(LoadLists, UnusedAndUndescribedProgramsNeedNoDump) {
    startWithFlash({});
    // The ids 0 and 0xFFFFFFFF mark unused entries. The others have top bytes 8, 9 and 0xFF, types
    // for which no text is looked up.
    for (uint32_t id : {0u, 0xFFFFFFFFu, 0x08000000u, 0x09123456u, 0xFF000000u}) {
        LoadListEntry entry{};
        entry.imageId.programId = id;
        entry.imageAddress = 0x12345678u;
        ASSERT_EQ(GetProgramDescription(0, KORVAN_LIST_FLASH, &entry), 0u);
        EXPECT_STREQ(entry.description, id == 0 || id == 0xFFFFFFFFu ? "<Available>" : "<Unknown>") << id;
    }
    EXPECT_TRUE(journal().empty());
}

TEST_F(LoadLists, TextAddressLosesItsLowBitsAndFlashMovesItByTheLinkAddress) {
    startWithFlash({});
    // A RAM program at 0x5000 whose word 2 points at 0x5013 (low bits set).
    const char text[] = "ram text";
    writeWords(0x5000, {0, 0, 0x5013, 0});
    // sizeof counts the terminating zero, which the reader needs to find the end of the text.
    ASSERT_EQ(pqdsim_write_memory(0, 0x5010, text, sizeof text), 0);
    LoadListEntry ram{};
    ram.imageAddress = 0x5000;
    ram.imageId.programId = 0x01000000u;
    ASSERT_EQ(GetProgramDescription(0, KORVAN_LIST_RAM, &ram), 0u);
    EXPECT_STREQ(ram.description, "ram text");
    // The same program read as a flash image at 0x4FD0: its header's word 7
    // says it was linked at 0x7000, so the pointer 0x7013 means 0x5010.
    writeWords(0x4FD0 + 28, {0x7000});
    // The program starts 0x30 bytes into the image, at 0x5000, and its word 2 lies 8 bytes
    // further. The pointer loses its low bits, 0x7013 to 0x7010; that is 0x10 past the link
    // address 0x7000, hence 0x5000 + 0x10 = 0x5010.
    writeWords(0x5000 + 8, {0x7013});
    LoadListEntry flash{};
    flash.imageAddress = 0x4FD0;
    flash.imageId.programId = 0x01000000u;
    ASSERT_EQ(GetProgramDescription(0, KORVAN_LIST_FLASH, &flash), 0u);
    EXPECT_STREQ(flash.description, "ram text");
}

// ---- Deleting the images of a type ----

TEST_F(LoadLists, DeleteImageTypeSendsOneDeletePerMatchInListOrder) {
    startWithFlash({imageJson(kBootBios, "bios", 11), imageJson(kFirmware, "fw", 12), imageJson(kFcode, "fcode", 13)});
    // The type is the top byte of the program id, 3 for both kBootBios and kFcode. Asking for boot
    // BIOS therefore removes the fcode image too.
    ASSERT_EQ(DeleteImageType(0, KORVAN_TYPE_BOOT_BIOS), 0u);
    auto deletes = sentWithCode(KORVAN_MBX_DELETE_ENTRY);
    ASSERT_EQ(deletes.size(), 2u);
    EXPECT_EQ(deletes[0].word(2), kBootBios);
    EXPECT_EQ(deletes[0].word(3), 11u);
    EXPECT_EQ(deletes[1].word(2), kFcode);
    EXPECT_EQ(deletes[1].word(3), 13u);
    LoadList list{};
    // Reading the list again shows that the adapter really dropped both images and kept the
    // firmware between them.
    ASSERT_EQ(ReadFlashLoadList(0, &list), 0u);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.entries[0].imageId.programId, kFirmware);
}

TEST_F(LoadLists, DeleteImageTypeWithoutMatchesSendsNothing) {
    startWithFlash({imageJson(kFirmware, "fw")});
    // A list with entries but no match returns 0, unlike an empty list, which returns
    // KORVAN_LIST_EMPTY.
    EXPECT_EQ(DeleteImageType(0, KORVAN_TYPE_HLI1_OVERLAY), 0u);
    EXPECT_TRUE(sentWithCode(KORVAN_MBX_DELETE_ENTRY).empty());
}

TEST_F(LoadLists, DeleteImageTypePassesOverUnusedEntries) {
    startWithFlash({});
    // Entries with program ids 0 and 0xFFFFFFFF: type 0 and type 0xFF by their bits.
    writeWords(KORVAN_FLASH_LIST_ANCHOR, {0x3000});
    writeWords(0x3000, {0x3100, 0, 0, 0, 0x00000000u, 0});
    writeWords(0x3100, {KORVAN_FLASH_LIST_ANCHOR, 0, 0, 0, 0xFFFFFFFFu, 0});
    // By top byte alone both entries would match the types asked for here, so the check for unused
    // ids has to come in addition to the type comparison.
    EXPECT_EQ(DeleteImageType(0, 0), 0u);
    EXPECT_EQ(DeleteImageType(0, 0xFF), 0u);
    EXPECT_TRUE(sentWithCode(KORVAN_MBX_DELETE_ENTRY).empty());
}

TEST_F(LoadLists, DeleteImageTypeOnAnEmptyListIsEmpty) {
    startWithFlash({});
    EXPECT_EQ(DeleteImageType(0, KORVAN_TYPE_BOOT_BIOS), KORVAN_LIST_EMPTY);
}

TEST_F(LoadLists, DeleteImageTypeStopsAtTheFirstFailedDelete) {
    startWithFlash({imageJson(kBootBios, "a", 1), imageJson(kBootBios, "b", 2), imageJson(kBootBios, "c", 3)});
    pqdsim_fail_mailbox(0, KORVAN_MBX_DELETE_ENTRY, 2, 0x0008, 0);
    EXPECT_EQ(DeleteImageType(0, KORVAN_TYPE_BOOT_BIOS), KORVAN_ERR_MAILBOX);
    auto deletes = sentWithCode(KORVAN_MBX_DELETE_ENTRY);
    // The third image matches as well, but no command is sent for it once the second has failed.
    ASSERT_EQ(deletes.size(), 2u);
    // All three images share a program id, so only the second word tells which delete failed.
    EXPECT_EQ(deletes[1].word(3), 2u);
    EXPECT_EQ(gErrorData[0], KORVAN_MBX_DELETE_ENTRY);
    EXPECT_EQ(gErrorData[1], 0x0008);
}

TEST_F(LoadLists, NullArgumentsSendNothing) {
    startWithFlash({});
    // Cursor 0 is a valid start, so the null pointer is the only reason for the refusals below.
    uint32_t cursor = 0;
    LoadListEntry entry{};
    EXPECT_EQ(ReadFlashLoadList(0, nullptr), KORVAN_ERR_MAILBOX_NOT_SENT);
    EXPECT_EQ(GetNextFlashEntry(0, nullptr, &cursor), KORVAN_ERR_MAILBOX_NOT_SENT);
    EXPECT_EQ(GetNextRamEntry(0, &entry, nullptr), KORVAN_ERR_MAILBOX_NOT_SENT);
    EXPECT_EQ(GetProgramDescription(0, KORVAN_LIST_FLASH, nullptr), KORVAN_ERR_MAILBOX_NOT_SENT);
    EXPECT_TRUE(journal().empty());
}

} // namespace
} // namespace korvan::test

// The wakeup parameters on the adapter: read, tested, updated slot by slot,
// written whole; the boot BIOS report; the firmware the adapter then runs.
#include <gtest/gtest.h>

#include <cstring>

#include "firmware/flash_fixture.h"

namespace korvan::test {
namespace {

// The top byte is the image type: the two firmware ids share type 0x02, and kBootBios and kFcode
// share type 0x03, so either of a pair can replace the other in its wakeup slot.
constexpr uint32_t kFirmware = 0x02412114u;
constexpr uint32_t kOldFirmware = 0x02412030u;
constexpr uint32_t kBootBios = 0x03411713u;
constexpr uint32_t kFcode = 0x03420110u;

// Region 4 as the world gives it: every word set, so that a write that
// loses one shows.
constexpr const char *kFullRegion =
    R"("regions": [{"region": 4, "words": ["0x02412114", "0x00000001", "0xA2A2A2A2", "0x03411713", "0x00000001",
        "0x06410100", "0x00000006", "0x07410100", "0x00000007", 9, 10, 11, 12, 13, 14]}])";

// Looks at the simulator's region directly instead of through ReadWakeupParms, so that a write is
// checked independently of the library's own read. The expected 60 is 15 words of 4 bytes.
std::array<uint32_t, KORVAN_WAKEUP_WORDS> regionWords() {
    std::array<uint32_t, KORVAN_WAKEUP_WORDS> words{};
    EXPECT_EQ(pqdsim_config_region(0, KORVAN_WAKEUP_REGION, words.data(), sizeof words), 60);
    return words;
}

class Wakeup : public FlashTest {
  protected:
    // The region names kFirmware and kBootBios but not kOldFirmware, which gives the tests an
    // image that is in flash and yet not chosen for wakeup.
    void startFull() {
        startWithFlash({imageJson(kOldFirmware, "old"), imageJson(kFirmware, "new"), imageJson(kBootBios, "bios")}, {},
                       kFullRegion);
    }
};

TEST_F(Wakeup, ReadGivesTheWholeRegionInHostWords) {
    startFull();
    WakeupParms parms{};
    ASSERT_EQ(ReadWakeupParms(0, &parms), 0u);
    EXPECT_EQ(parms.functionalFirmware.programId, kFirmware);
    EXPECT_EQ(parms.word2, 0xA2A2A2A2u);
    EXPECT_EQ(parms.bootBios.programId, kBootBios);
    EXPECT_EQ(parms.hli1Overlay.secondWord, 6u);
    EXPECT_EQ(parms.hli2Overlay.programId, 0x07410100u);
    // Words 9 to 14 hold their own index in the full region, so the last of the six must read 14;
    // a shift by one word would show.
    EXPECT_EQ(parms.words9to14[5], 14u);
    auto sent = sentWithCode(KORVAN_MBX_DUMP);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].word(2), KORVAN_WAKEUP_REGION); // offset 0 in the length field
    // The read counts in words, 15 here, whereas the write tested further down gives its length in
    // bytes, 60.
    EXPECT_EQ(sent[0].word(4), KORVAN_WAKEUP_WORDS);
}

TEST_F(Wakeup, FailedReadLeavesTheRecordAlone) {
    startFull();
    // Makes the first dump command from here on fail with status 0x0004.
    pqdsim_fail_mailbox(0, KORVAN_MBX_DUMP, 1, 0x0004, 0);
    WakeupParms parms;
    std::memset(&parms, 0x5C, sizeof parms);
    EXPECT_EQ(ReadWakeupParms(0, &parms), KORVAN_ERR_MAILBOX);
    // Still the fill pattern: a caller's record must not be half overwritten when the read fails.
    EXPECT_EQ(parms.word2, 0x5C5C5C5Cu);
}

TEST_F(Wakeup, WithoutAGivenRegionTheFlashImagesAreNamed) {
    // Two images of type 0x02 compete for the functional slot and kFirmware gets it, with its own
    // second word, 4. Flash has no image of type 0x06, so that slot stays zero.
    startWithFlash({imageJson(kOldFirmware, "old", 3), imageJson(kFirmware, "new", 4), imageJson(kBootBios, "bios")});
    WakeupParms parms{};
    ASSERT_EQ(ReadWakeupParms(0, &parms), 0u);
    EXPECT_EQ(parms.functionalFirmware.programId, kFirmware);
    EXPECT_EQ(parms.functionalFirmware.secondWord, 4u);
    EXPECT_EQ(parms.bootBios.programId, kBootBios);
    EXPECT_EQ(parms.hli1Overlay.programId, 0u);
}

// An update reads the record, changes one slot and writes everything back. Words such as 2 and 9
// to 14, which belong to no slot, survive only because they are read first.
TEST_F(Wakeup, UpdateReplacesTheSlotAndKeepsEveryOtherWord) {
    startFull();
    auto before = regionWords();
    // Type 0x03 has its slot at words 3 and 4, so kFcode takes the place of kBootBios.
    ASSERT_EQ(UpdateWakeupParms(0, ImageId{kFcode, 0x99}), 0u);
    auto after = regionWords();
    for (unsigned w = 0; w < KORVAN_WAKEUP_WORDS; ++w)
        if (w != 3 && w != 4) {
            EXPECT_EQ(after[w], before[w]) << "word " << w;
        }
    EXPECT_EQ(after[3], kFcode);
    EXPECT_EQ(after[4], 0x99u);
    // One configuration write of the whole record to region 4.
    auto writes = sentWithCode(KORVAN_MBX_UPDATE_CONFIG);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].sendSize, 128u);
    EXPECT_EQ(writes[0].returnSize, 16u);
    EXPECT_EQ(writes[0].word(1), KORVAN_MBX_SELECT_CONFIG);
    // Byte length in the upper half and region in the lower: 60 << 16 | 4 is 0x003C0004.
    EXPECT_EQ(writes[0].word(2), 60u << 16 | KORVAN_WAKEUP_REGION);
    EXPECT_EQ(writes[0].word(4), 60u);
}

// One image and the place where its id has to land; its second word belongs in the word after
// that.
struct SlotCase {
    ImageId image;
    unsigned word; // first word of its slot
};

class WakeupSlots : public Wakeup, public ::testing::WithParamInterface<SlotCase> {};

// The slot is checked twice, once in the simulator's region and once through IsWakeupImage, so
// writing and looking up must agree on which slot a type has.
TEST_P(WakeupSlots, EachWakeupTypeHasItsSlot) {
    startFull();
    ASSERT_EQ(UpdateWakeupParms(0, GetParam().image), 0u);
    auto words = regionWords();
    EXPECT_EQ(words[GetParam().word], GetParam().image.programId);
    EXPECT_EQ(words[GetParam().word + 1], GetParam().image.secondWord);
    EXPECT_EQ(IsWakeupImage(0, GetParam().image), 1u);
}

// The first words are 0, 3, 5 and 7, not evenly spaced, because word 2 stands alone between the
// first two slots. The second words 21 to 24 all differ, so a value taken from another case would
// not match.
INSTANTIATE_TEST_SUITE_P(Wakeup, WakeupSlots,
                         ::testing::Values(SlotCase{{0x02410000u, 21}, 0}, SlotCase{{0x03410000u, 22}, 3},
                                           SlotCase{{0x06410000u, 23}, 5}, SlotCase{{0x07410000u, 24}, 7}));

// For a type without a slot the update returns an error, but the question whether it is a wakeup
// image is simply answered with 0. The type has to be checked before the write, since nothing may
// reach the adapter.
TEST_F(Wakeup, TypesWithoutASlotAreRefusedWithoutAWrite) {
    startFull();
    for (uint32_t program : {0x04000000u, 0x00010000u, 0x05010000u, 0x08000000u}) {
        EXPECT_EQ(UpdateWakeupParms(0, ImageId{program, 0}), KORVAN_ERR_NO_WAKEUP_SLOT);
        EXPECT_EQ(IsWakeupImage(0, ImageId{program, 0}), 0u);
    }
    EXPECT_TRUE(sentWithCode(KORVAN_MBX_UPDATE_CONFIG).empty());
}

// The result is 1, 0 or an error code, so a caller that takes any nonzero value for yes would
// misread a failed mailbox command. The second word plays no part: 0xDEAD matches although the
// region holds 1.
TEST_F(Wakeup, IsWakeupImageComparesTheProgramIdOnly) {
    startFull();
    EXPECT_EQ(IsWakeupImage(0, ImageId{kBootBios, 0xDEAD}), 1u);
    // kFcode has the type of the image named in the boot BIOS slot but another id, so sharing a
    // slot is not enough.
    EXPECT_EQ(IsWakeupImage(0, ImageId{kFcode, 1}), 0u);
    EXPECT_EQ(IsWakeupImage(0, ImageId{kOldFirmware, 1}), 0u);
    pqdsim_fail_mailbox(0, KORVAN_MBX_DUMP, 1, 0x0004, 0);
    EXPECT_EQ(IsWakeupImage(0, ImageId{kBootBios, 1}), KORVAN_ERR_MAILBOX);
}

// Only words 3 and 4 may change. The second call finds them already zero and writes all the same,
// hence two configuration writes.
TEST_F(Wakeup, DisableBootBiosClearsItsSlotAndWritesEvenWhenAlreadyClear) {
    startFull();
    ASSERT_EQ(DisableBootBios(0), 0u);
    auto words = regionWords();
    EXPECT_EQ(words[3], 0u);
    EXPECT_EQ(words[4], 0u);
    EXPECT_EQ(words[2], 0xA2A2A2A2u);
    EXPECT_EQ(words[0], kFirmware);
    ASSERT_EQ(DisableBootBios(0), 0u);
    EXPECT_EQ(sentWithCode(KORVAN_MBX_UPDATE_CONFIG).size(), 2u);
}

// Unlike UpdateWakeupParms this keeps nothing of the old region: word 2 and words 9 to 14 become
// zero because the given record has zeros there. A caller who wants to keep them has to read the
// record first.
TEST_F(Wakeup, UpdateAbsWritesTheRecordAsGivenWithoutReading) {
    startFull();
    WakeupParms parms{};
    parms.functionalFirmware = ImageId{kOldFirmware, 1};
    ASSERT_EQ(UpdateAbsWakeupParms(0, &parms), 0u);
    EXPECT_TRUE(sentWithCode(KORVAN_MBX_DUMP).empty());
    auto words = regionWords();
    EXPECT_EQ(words[0], kOldFirmware);
    for (unsigned w = 2; w < KORVAN_WAKEUP_WORDS; ++w)
        EXPECT_EQ(words[w], 0u) << "word " << w;
}

// gErrorData gets the code of the failed command and then its status, 0x0006. The read before it
// succeeded, so the code tells which of the two steps went wrong, and the region still names the
// old boot BIOS.
TEST_F(Wakeup, FailedWriteReportsTheCommandInErrorData) {
    startFull();
    pqdsim_fail_mailbox(0, KORVAN_MBX_UPDATE_CONFIG, 1, 0x0006, 0);
    EXPECT_EQ(UpdateWakeupParms(0, ImageId{kFcode, 1}), KORVAN_ERR_MAILBOX);
    EXPECT_EQ(gErrorData[0], KORVAN_MBX_UPDATE_CONFIG);
    EXPECT_EQ(gErrorData[1], 0x0006);
    EXPECT_EQ(regionWords()[3], kBootBios);
}

// Ties the record to its effect: after a restart both the revision text and the load list in RAM
// must show the newly named firmware.
TEST_F(Wakeup, AdapterRunsTheFirmwareItsWakeupNamesAfterARestart) {
    startFull();
    MailboxCommand revision{};
    ASSERT_EQ(ReadRev(0, &revision), 0u);
    // The firmware's name is text that starts at byte 32 of the answer to the revision command.
    EXPECT_STREQ(reinterpret_cast<const char *>(revision.bytes + 32), "2.10A4 (new)");
    ASSERT_EQ(UpdateWakeupParms(0, ImageId{kOldFirmware, 1}), 0u);
    ASSERT_EQ(Restart(0, 0, 0), 0u);
    uint32_t status = 0;
    for (int i = 0; i < 4; ++i)
        ReadCtlReg(0, &status, KORVAN_REG_HOST_STATUS); // let the firmware come up
    ASSERT_EQ(ReadRev(0, &revision), 0u);
    EXPECT_STREQ(reinterpret_cast<const char *>(revision.bytes + 32), "2.00 (old)");
    LoadList ram{};
    ASSERT_EQ(ReadRamLoadList(0, &ram), 0u);
    EXPECT_EQ(ram.entries[0].imageId.programId, kOldFirmware);
    EXPECT_STREQ(ram.entries[0].description, "old");
}

// ---- The boot BIOS report ----

class BootBios : public FlashTest {};

// With no images at all the function returns before it touches the report, so even the counts keep
// their 0x77 bytes. A caller must not read them in this case unless it cleared them itself.
TEST_F(BootBios, EmptyListLeavesTheReportUntouched) {
    startWithFlash({});
    BootBiosReport report;
    std::memset(&report, 0x77, sizeof report);
    EXPECT_EQ(IsBootBiosEnabled(0, &report), KORVAN_BOOT_BIOS_NONE);
    EXPECT_EQ(report.enabledCount, 0x77777777u);
}

// The return value follows the last boot BIOS image, not the sum: kBootBios is enabled, but kFcode
// comes later and is not named, so the answer is disabled with counts of 1 and 1. The firmware
// between them gets no entry.
TEST_F(BootBios, FirstNamedSecondNotReportsBothAndTheLast) {
    startWithFlash({imageJson(kBootBios, "bios", 1), imageJson(kFirmware, "fw"), imageJson(kFcode, "fcode", 2)}, {},
                   R"("regions": [{"region": 4, "words": ["0x02412114", 1, 0, "0x03411713", 1]}])");
    BootBiosReport report{};
    EXPECT_EQ(IsBootBiosEnabled(0, &report), KORVAN_BOOT_BIOS_DISABLED);
    EXPECT_EQ(report.enabledCount, 1u);
    EXPECT_EQ(report.disabledCount, 1u);
    EXPECT_EQ(report.entries[0].imageId.programId, kBootBios);
    EXPECT_EQ(report.entries[0].enabled, 1);
    EXPECT_EQ(report.entries[1].imageId.programId, kFcode);
    EXPECT_EQ(report.entries[1].imageId.secondWord, 2u);
    EXPECT_EQ(report.entries[1].enabled, 0);
}

// No region is given, so the simulator names an image of type 0x03 itself, here the last one. Once
// the slot is cleared neither image matches, which makes both count as disabled.
TEST_F(BootBios, LastNamedGivesEnabledAndDisablingTurnsItOff) {
    startWithFlash({imageJson(kFcode, "fcode"), imageJson(kBootBios, "bios")});
    BootBiosReport report{};
    EXPECT_EQ(IsBootBiosEnabled(0, &report), KORVAN_BOOT_BIOS_ENABLED);
    ASSERT_EQ(DisableBootBios(0), 0u);
    EXPECT_EQ(IsBootBiosEnabled(0, &report), KORVAN_BOOT_BIOS_DISABLED);
    EXPECT_EQ(report.enabledCount, 0u);
    EXPECT_EQ(report.disabledCount, 2u);
}

// Differs from an empty flash: there is a list to walk, so the counts are cleared first and then
// stay 0.
TEST_F(BootBios, NoBootBiosImagesGivesNoneWithCountsCleared) {
    startWithFlash({imageJson(kFirmware, "fw")});
    BootBiosReport report;
    std::memset(&report, 0x77, sizeof report);
    EXPECT_EQ(IsBootBiosEnabled(0, &report), KORVAN_BOOT_BIOS_NONE);
    EXPECT_EQ(report.enabledCount, 0u);
    EXPECT_EQ(report.disabledCount, 0u);
}

// An error code is nonzero like the answer 1, so the function must tell them apart or a failed
// read would count as an enabled image.
TEST_F(BootBios, UnreadableWakeupRecordIsNotTakenForEnabled) {
    startWithFlash({imageJson(kBootBios, "bios")});
    LoadList list{};
    ASSERT_EQ(ReadFlashLoadList(0, &list), 0u);
    // Reading the list once shows how many dump commands it takes; the next one after that many is
    // then the wakeup read, without a fixed number that depends on the list's size.
    auto listDumps = static_cast<uint32_t>(sentWithCode(KORVAN_MBX_DUMP).size());
    pqdsim_fail_mailbox(0, KORVAN_MBX_DUMP, listDumps + 1, 0x0004, 0); // the wakeup read after the list
    BootBiosReport report{};
    EXPECT_EQ(IsBootBiosEnabled(0, &report), KORVAN_BOOT_BIOS_NONE);
    EXPECT_EQ(report.enabledCount, 0u);
    // Proves that the failure hit the intended command: the last dump sent was a configuration
    // read, so the list itself had been read by then.
    EXPECT_EQ(sentWithCode(KORVAN_MBX_DUMP).back().word(1), KORVAN_MBX_SELECT_CONFIG);
}

} // namespace
} // namespace korvan::test

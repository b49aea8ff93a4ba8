// Relative downloads end to end on the simulated adapter: the image placed in
// flash by the adapter, entered in its load list and named in the wakeup
// parameters; the commands and blocks that carry it; what the caller is
// told; and every refusal leaving the adapter as it was.
#include "firmware/download_fixture.h"

#include "image_builder.h"

namespace korvan::test {
namespace {

constexpr uint32_t kFunctional = 0x02412114u; // type 2, id 0x41, version 2.11a4
// Flash offset at which the first image lands. A flash of 0x30000 bytes therefore has 0x10000 left
// for images, which the tests for lack of room count on.
constexpr uint32_t kFlashImages = 0x20000;

// Both helpers open a new stream for each call and drop it on return, so one image can be
// downloaded repeatedly. A test that needs the stream position afterwards has to hold its own
// stream.
class RelativeDownload : public DownloadTest {
  protected:
    uint32_t download(const Bytes &bytes, int32_t mode = KORVAN_DOWNLOAD_MODE_ERASE) {
        auto file = streamOf(bytes);
        return StartRelativeDownload(0, mode, 1, file.get());
    }
    uint32_t downloadWithFeedback(const Bytes &bytes, int32_t mode = KORVAN_DOWNLOAD_MODE_ERASE) {
        auto file = streamOf(bytes);
        return StartRelativeDownloadWithFeedback(0, mode, 1, file.get(), Told::step, Told::percent);
    }
};

// The parameter comes in through WithParamInterface because the fixture already brings its test
// base; TestWithParam would add a second one.
class EachType : public RelativeDownload, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(EachType, IsPlacedListedAndNamedWithItsVersion) {
    startBoard({});
    const uint32_t programId = GetParam();
    // The 600 bytes do not divide by the block size of 128, so the comparison with flash also
    // covers a short last block of 88 bytes. The 7 is the second word that must turn up in the
    // load list and in the wakeup parameters.
    Bytes image = imagebuild::buildRelative(relative(programId, 600, 7));
    ASSERT_EQ(download(image), 0u);

    EXPECT_EQ(listedPrograms(), std::vector<uint32_t>{programId});
    EXPECT_EQ(flashBytes(kFlashImages, static_cast<uint32_t>(image.size())), image);
    LoadList list{};
    ASSERT_EQ(ReadFlashLoadList(0, &list), 0u);
    EXPECT_EQ(list.entries[0].imageId.secondWord, 7u);
    EXPECT_STREQ(list.entries[0].description, ("image " + std::to_string(programId)).c_str());

    WakeupParms parms = wakeup();
    const ImageId *slot = nullptr;
    // The type in the top byte of the program id picks the slot, so 0x03420100 is looked up as
    // boot BIOS. A further type added to the values needs its own case, since the default would
    // check it against the HLI2 overlay slot.
    switch (KORVAN_PROGRAM_TYPE(programId)) {
    case KORVAN_TYPE_FUNCTIONAL_FIRMWARE:
        slot = &parms.functionalFirmware;
        break;
    case KORVAN_TYPE_BOOT_BIOS:
        slot = &parms.bootBios;
        break;
    case KORVAN_TYPE_HLI1_OVERLAY:
        slot = &parms.hli1Overlay;
        break;
    default:
        slot = &parms.hli2Overlay;
    }
    EXPECT_EQ(slot->programId, programId);
    EXPECT_EQ(slot->secondWord, 7u);
    EXPECT_EQ(board().environment, KORVAN_BOARD_NORMAL);
    // The image buffer is a global, so a null pointer here is how the tests see that the download
    // has released it.
    EXPECT_EQ(filebuf, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Types, EachType, ::testing::Values(0x02412114u, 0x03420100u, 0x06430230u, 0x074B0110u));

// The old image takes 256 bytes, so the new one must start at 0x20100. Both stay listed, although
// they are of the same type, and the wakeup parameters name the newer one.
TEST_F(RelativeDownload, GoesAfterTheImagesAlreadyInFlash) {
    startBoard({.images = {imageJson(0x02410100u, "old firmware", 1, R"("length": 256)")}});
    Bytes image = imagebuild::buildRelative(relative(kFunctional, 300));
    ASSERT_EQ(download(image), 0u);
    EXPECT_EQ(listedPrograms(), (std::vector<uint32_t>{0x02410100u, kFunctional}));
    EXPECT_EQ(flashBytes(kFlashImages + 256, 300), image);
    EXPECT_EQ(wakeup().functionalFirmware.programId, kFunctional);
}

// The length of 260 splits into blocks of 128, 128 and 4. One room request must come first, and
// the blocks follow it.
TEST_F(RelativeDownload, SendsTheRoomRequestThenBlocksThroughTheStagingArea) {
    startBoard({});
    Bytes image = imagebuild::buildRelative(relative(kFunctional, 260));
    ASSERT_EQ(download(image), 0u);

    // The environment is changed once for the download and set back once at its end.
    EXPECT_EQ(callSequence({"SetBrdEnv"}), (std::vector<std::string>{"SetBrdEnv 2", "SetBrdEnv 1"}));
    auto first = sentWithErase(KORVAN_MBX_LOAD_IMAGE, true);
    ASSERT_EQ(first.size(), 1u);
    // This word differs from the 0x0A of an ordinary block by the erase bit 0x10; the last block
    // differs by 0x01 and so carries 0x0B.
    EXPECT_EQ(first[0].word(1), 0x1Au);
    EXPECT_EQ(first[0].word(2), 0u);
    // The room request gives the length of the whole image, while each block command below gives
    // only its own.
    EXPECT_EQ(first[0].word(3), 260u);
    EXPECT_EQ(first[0].word(4), kFunctional);
    EXPECT_EQ(first[0].word(5), 1u);
    EXPECT_EQ(first[0].sendSize, 24u);
    EXPECT_EQ(first[0].returnSize, 24u);

    auto blocks = sentWithErase(KORVAN_MBX_LOAD_IMAGE, false);
    ASSERT_EQ(blocks.size(), 3u);
    const uint32_t lengths[] = {128, 128, 4};
    auto writes = journalOf("WriteMem");
    ASSERT_EQ(writes.size(), 3u);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].word(1), i + 1 == blocks.size() ? 0x0Bu : 0x0Au) << i;
        EXPECT_EQ(blocks[i].word(3), lengths[i]) << i;
        // The staging address is the same for each block. A block has to be written there before
        // its command goes out, and the next write must wait for that command, or the adapter
        // would program the wrong bytes.
        EXPECT_EQ(blocks[i].word(4), 256u) << i;
        EXPECT_EQ(blocks[i].sendSize, 32u);
        EXPECT_EQ(writes[i].args, (std::vector<uint64_t>{256, lengths[i]})) << i;
        // The slice starts at 128 times the index, so the third write holds bytes 256 to 259.
        EXPECT_EQ(writes[i].buffers[0], Bytes(image.begin() + 128 * i, image.begin() + 128 * i + lengths[i])) << i;
    }
}

// A length of exactly 128 is the edge case: the first block is also the last, and no empty block
// may follow it to carry the flag.
TEST_F(RelativeDownload, ImageOfOneBlockCarriesTheLastBlockFlag) {
    startBoard({});
    ASSERT_EQ(download(imagebuild::buildRelative(relative(kFunctional, 128))), 0u);
    auto blocks = sentWithErase(KORVAN_MBX_LOAD_IMAGE, false);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].word(1), 0x0Bu);
    EXPECT_EQ(blocks[0].word(3), 128u);
}

// Mode 1 skips the room request, so 256 bytes cost two block commands and nothing else of this
// code. It works here because the flash holds no images yet.
TEST_F(RelativeDownload, WithoutTheEraseModeOnlyBlocksGoOut) {
    startBoard({});
    Bytes image = imagebuild::buildRelative(relative(kFunctional, 256));
    ASSERT_EQ(downloadWithFeedback(image, 1), 0u);
    EXPECT_TRUE(sentWithErase(KORVAN_MBX_LOAD_IMAGE, true).empty());
    EXPECT_EQ(sentWithErase(KORVAN_MBX_LOAD_IMAGE, false).size(), 2u);
    EXPECT_EQ(listedPrograms(), std::vector<uint32_t>{kFunctional});
    // The erase step is told in this mode too, so the text is no proof that a room request was
    // sent.
    EXPECT_NE(std::find(Told::steps.begin(), Told::steps.end(), "Erasing Sector(s) In Flash ROM"), Told::steps.end());
}

TEST_F(RelativeDownload, TellsItsStepsAndTheProgressOfEachBlock) {
    startBoard({});
    ASSERT_EQ(downloadWithFeedback(imagebuild::buildRelative(relative(kFunctional, 1280))), 0u);
    EXPECT_EQ(Told::steps, (std::vector<std::string>{"Reading Header", "Validating Checksum",
                                                     "Initializing Host Adapter", "Erasing Sector(s) In Flash ROM",
                                                     "Loading Image"}));
    // Ten blocks give ten values between the opening 0 and the closing 100. They match a share of
    // 99 rounded down: one block of ten is 9.9 and told as 9, and all ten give 99.
    EXPECT_EQ(Told::progress, (std::vector<int32_t>{0, 9, 19, 29, 39, 49, 59, 69, 79, 89, 99, 100}));
}

// With 250 blocks there are more blocks than percent values, so neighbours often share one.
// Telling each block would give far more than the 101 entries expected here.
TEST_F(RelativeDownload, ProgressIsToldOnlyWhenItChanges) {
    startBoard({.flashSize = 0x200000});
    ASSERT_EQ(downloadWithFeedback(imagebuild::buildRelative(relative(kFunctional, 128 * 250))), 0u);
    // This has to stop the test on a wrong count, because the loop below indexes up to 100.
    ASSERT_EQ(Told::progress.size(), 101u);
    for (int32_t i = 0; i <= 100; ++i)
        EXPECT_EQ(Told::progress[i], i);
}

// The refused call goes first, since the check for an untouched adapter could not hold after a
// successful download. The same bytes then pass the plain call, so the refusal comes from the
// feedback variant and not from the image.
TEST_F(RelativeDownload, FeedbackRefusesFunctionalIdD0OnFamilyF900WhichThePlainDownloadTakes) {
    startBoard({});
    Bytes image = imagebuild::buildRelative(relative(0x02D00100u, 256));
    EXPECT_EQ(downloadWithFeedback(image), KORVAN_ERR_IMAGE_FAMILY);
    expectUntouched();
    EXPECT_EQ(download(image), 0u);
    EXPECT_EQ(listedPrograms(), std::vector<uint32_t>{0x02D00100u});
}

// An image some family takes that others refuse or do not check.
struct Acceptance {
    const char *name;
    // The upper half shows the family, as F800 in 0xF8001AC7.
    const char *pciId;
    unsigned jedecId;
    uint32_t programId;
    // Zero means that the image is taken and must then be listed; another value is the refusal
    // code, and the adapter must be left alone.
    uint32_t expected;
};

class FamilyRule : public RelativeDownload, public ::testing::WithParamInterface<Acceptance> {};

TEST_P(FamilyRule, DecidesTheImage) {
    const Acceptance &c = GetParam();
    startBoard({.pciId = c.pciId, .jedecId = c.jedecId});
    EXPECT_EQ(download(imagebuild::buildRelative(relative(c.programId, 256))), c.expected);
    if (c.expected != 0)
        expectUntouched();
    else
        EXPECT_EQ(listedPrograms(), std::vector<uint32_t>{c.programId});
}

// The version sits in the low half of the program id. 0x02213800 carries 3.8 and is refused on
// F800, while 0x02214000 carries 4.0 and passes because its minor is 0. The boot BIOS 0x03213800
// passes with the same 3.8, so the rule depends on the type as well. An unknown family drops the
// id check but still refuses type 4.
INSTANTIATE_TEST_SUITE_P(
    Families, FamilyRule,
    ::testing::Values(
        Acceptance{"F800VersionAboveTwoSeven", "0xF8001AC7", 0x21, 0x02213800u, KORVAN_ERR_IMAGE_VERSION},
        Acceptance{"F800VersionFourZero", "0xF8001AC7", 0x21, 0x02214000u, 0},
        // The rule refuses a major version above 2 together with a minor above 7.
        Acceptance{"F800VersionTwoEightPasses", "0xF8001AC7", 0x21, 0x02212800u, 0},
        Acceptance{"F800VersionThreeSevenPasses", "0xF8001AC7", 0x21, 0x02213700u, 0},
        Acceptance{"F800Hli1OverlayVersionRule", "0xF8001AC7", 0x21, 0x06213800u, KORVAN_ERR_IMAGE_VERSION},
        Acceptance{"F800Hli1OverlayVersionTwoEightPasses", "0xF8001AC7", 0x21, 0x06212800u, 0},
        Acceptance{"F800Hli2OverlayVersionRule", "0xF8001AC7", 0x21, 0x072A3800u, KORVAN_ERR_IMAGE_VERSION},
        Acceptance{"F800Hli2OverlayVersionThreeSevenPasses", "0xF8001AC7", 0x21, 0x072A3700u, 0},
        Acceptance{"F802HasNoVersionRule", "0xF8021AC7", 0x25, 0x02213800u, 0},
        Acceptance{"F800BootBiosHasNoVersionRule", "0xF8001AC7", 0x21, 0x03213800u, 0},
        Acceptance{"F800IdNotListed", "0xF8001AC7", 0x21, 0x02240100u, KORVAN_ERR_IMAGE_FAMILY},
        Acceptance{"F802TakesAnyBootBios", "0xF8021AC7", 0x25, 0x03990100u, 0},
        Acceptance{"UnknownFamilyTakesAnyId", "0xF9001AC7", 0x99, 0x03990100u, 0},
        Acceptance{"UnknownFamilyStillRefusesTheType", "0xF9001AC7", 0x99, 0x04410100u, KORVAN_ERR_IMAGE_PROGRAM_TYPE},
        Acceptance{"F300TakesNoRelativeImage", "0xF3001AC7", 38, kFunctional, KORVAN_ERR_IMAGE_FAMILY},
        Acceptance{"F700Overlay", "0xF7001AC7", 0x20, 0x071A0100u, 0},
        Acceptance{"F700OverlayOfF900", "0xF7001AC7", 0x20, 0x074A0100u, KORVAN_ERR_IMAGE_FAMILY},
        Acceptance{"F085Firmware", "0xF0851AC7", 0x12, 0x02B00100u, 0},
        Acceptance{"F095FirmwareD0", "0xF0951AC7", 0x12, 0x02D00100u, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// A file the download refuses before it touches the adapter.
struct Refusal {
    const char *name;
    RelativeImage image;
    uint32_t expected;
    std::size_t truncateTo = 0; // nonzero: the file is cut to this many bytes
};

// Starts from an image that would be accepted and spoils one property, so the expected code can
// come only from that defect. The parameter is a plain function pointer, so the lambdas passed in
// cannot capture anything.
RelativeImage broken(void (*breakIt)(RelativeImage &)) {
    RelativeImage image = relative(kFunctional, 256);
    breakIt(image);
    return image;
}

class RefusedRelative : public RelativeDownload, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedRelative, LeavesTheAdapterAsItWas) {
    startBoard({});
    const Refusal &c = GetParam();
    Bytes bytes = imagebuild::buildRelative(c.image);
    // The cut is made after building, so the header still describes the full image and the file is
    // merely too short for it.
    if (c.truncateTo)
        bytes.resize(c.truncateTo);
    EXPECT_EQ(downloadWithFeedback(bytes), c.expected);
    expectUntouched();
    EXPECT_TRUE(listedPrograms().empty());
}

// The two length cases change the size of the file by one byte against its header, so longer and
// shorter are told apart at the boundary. A length word of zero counts as a read failure, not as
// an empty image. 257 is one byte more than 64 words.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedRelative,
    ::testing::Values(
        Refusal{"HeaderCutShort", relative(kFunctional, 256), KORVAN_ERR_IMAGE_SHORTER, 40},
        Refusal{"HeaderChecksum", broken([](RelativeImage &i) { i.badHeaderChecksum = true; }), KORVAN_ERR_CHECKSUM},
        Refusal{"FileChecksum", broken([](RelativeImage &i) { i.badFileChecksum = true; }), KORVAN_ERR_CHECKSUM},
        Refusal{"OneByteLonger", broken([](RelativeImage &i) { i.fileLengthDelta = 1; }), KORVAN_ERR_IMAGE_LONGER},
        Refusal{"OneByteShorter", broken([](RelativeImage &i) { i.fileLengthDelta = -1; }), KORVAN_ERR_IMAGE_SHORTER},
        Refusal{"LengthWordZero", broken([](RelativeImage &i) { i.lengthWord = 0; }), KORVAN_ERR_IMAGE_READ},
        Refusal{"LengthNotWholeWords", relative(kFunctional, 257), KORVAN_ERR_IMAGE_NOT_WORDS},
        Refusal{"TypeWithoutDownload", relative(0x04410100u, 256), KORVAN_ERR_IMAGE_PROGRAM_TYPE},
        Refusal{"IdNotForTheFamily", relative(0x02990100u, 256), KORVAN_ERR_IMAGE_FAMILY}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RelativeDownload, HeaderChecksumIsJudgedBeforeTheFamilyIsAsked) {
    startBoard({});
    RelativeImage image = relative(kFunctional, 256);
    image.badHeaderChecksum = true;
    EXPECT_EQ(download(imagebuild::buildRelative(image)), KORVAN_ERR_CHECKSUM);
    // The empty command list is what proves the order: the refusal comes before the first mailbox
    // command of any kind.
    EXPECT_TRUE(sentCommands().empty());
}

TEST_F(RelativeDownload, NoRoomAnswerRewindsAndSetsTheEnvironmentBack) {
    // Images have 0x30000 - 0x20000 = 65536 bytes, and the old one takes 61440. The 4096 left
    // cannot hold the new 8192.
    startBoard({.flashSize = 0x30000, .images = {imageJson(kFunctional, "old", 1, R"("length": 61440)")}});
    // Marker values show whether the error data is written. Lack of room is an answer the caller
    // can act on, so it leaves them as they were, unlike the mailbox failures further down.
    gErrorData[0] = gErrorData[1] = 0xEEEE;
    // The stream is held here and not in the helper, because its position is checked after the
    // call. It must be back at 0 so that the image can be read again from its header.
    auto file = streamOf(imagebuild::buildRelative(relative(0x02420100u, 8192)));
    EXPECT_EQ(StartRelativeDownload(0, KORVAN_DOWNLOAD_MODE_ERASE, 1, file.get()), KORVAN_ERASE_NO_ROOM);
    EXPECT_EQ(std::ftell(file.get()), 0);
    EXPECT_EQ(gErrorData[0], 0xEEEE);
    EXPECT_EQ(gErrorData[1], 0xEEEE);
    EXPECT_EQ(board().environment, KORVAN_BOARD_NORMAL);
    EXPECT_EQ(filebuf, nullptr);
    EXPECT_TRUE(sentWithErase(KORVAN_MBX_LOAD_IMAGE, false).empty());
    EXPECT_EQ(listedPrograms(), std::vector<uint32_t>{kFunctional});
}

// A failure once the adapter has been restarted for the download.
struct Failure {
    const char *name;
    const char *operation; // a failing call of the access library, or
    uint8_t code;          // the nth command of this code failing with `status`
    // Counts from 1 among calls of that operation, or among commands of that code.
    uint32_t nth;
    uint16_t status;
    uint32_t expected;
    uint32_t environment; // the board environment left
    // True where the failure comes after the last block, when the image is already complete in
    // flash.
    bool imageListed;
};

class FailsLate : public RelativeDownload, public ::testing::WithParamInterface<Failure> {};

TEST_P(FailsLate, ReturnsTheCodeAndReleasesTheBuffer) {
    startBoard({});
    const Failure &f = GetParam();
    // A call of the access library and a mailbox command fail by different routes, and a case uses
    // just one. A null operation selects the mailbox.
    if (f.operation)
        pqdsim_fail_call(f.operation, f.nth, 1);
    else
        pqdsim_fail_mailbox(0, f.code, f.nth, f.status, 0);
    EXPECT_EQ(download(imagebuild::buildRelative(relative(kFunctional, 600))), f.expected);
    EXPECT_EQ(filebuf, nullptr);
    EXPECT_EQ(board().environment, f.environment);
    // Only a failed mailbox command fills the error data, with its code and status, so the other
    // cases make no claim about it.
    if (!f.operation) {
        EXPECT_EQ(gErrorData[0], f.code);
        EXPECT_EQ(gErrorData[1], f.status);
    }
    EXPECT_EQ(listedPrograms(), f.imageListed ? std::vector<uint32_t>{kFunctional} : std::vector<uint32_t>{});
}

// The room request is the first load command, so the third block is the fourth. A failed restart
// leaves the service environment in place, while the later failures set it back to normal. A
// failed wakeup read makes the download report an error although the image is already listed, so
// an error does not mean that flash is unchanged.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailsLate,
    ::testing::Values(Failure{"Restart", "WriteCtlReg", 0, 1, 0, KORVAN_ERR_WRITE_REGISTER, KORVAN_BOARD_SERVICE, false},
                      Failure{"RoomRequest", nullptr, KORVAN_MBX_LOAD_IMAGE, 1, 0x0009, KORVAN_ERR_MAILBOX,
                              KORVAN_BOARD_NORMAL, false},
                      Failure{"ThirdBlock", nullptr, KORVAN_MBX_LOAD_IMAGE, 4, 0x000A, KORVAN_ERR_MAILBOX,
                              KORVAN_BOARD_NORMAL, false},
                      Failure{"BlockWrite", "WriteMem", 0, 2, 0, KORVAN_ERR_WRITE_MEMORY, KORVAN_BOARD_NORMAL, false},
                      Failure{"WakeupRead", nullptr, KORVAN_MBX_DUMP, 1, 0x0005, KORVAN_ERR_MAILBOX,
                              KORVAN_BOARD_NORMAL, true}),
    [](const auto &info) { return std::string(info.param.name); });

class PowerCut : public RelativeDownload, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(PowerCut, MidImageLeavesWhatWasProgrammedAndNoListedImage) {
    // The older image gives the adapter something to come up from and shows that an interrupted
    // download leaves it alone.
    startBoard({.images = {imageJson(0x02410100u, "old firmware", 1, R"("length": 256)")}});
    const uint32_t point = GetParam();
    // The cut strikes at the third block, by its command or by its write to the staging area. Of
    // the eight blocks in 1024 bytes, two have then been programmed.
    ASSERT_EQ(pqdsim_cut_power(0, point, 3), 0);
    Bytes image = imagebuild::buildRelative(relative(kFunctional, 1024));
    // The caller sees the step that was interrupted, so the code differs although the flash ends
    // up the same for both points.
    uint32_t expected = point == PQDSIM_POWER_CUT_BLOCK ? KORVAN_ERR_MAILBOX : KORVAN_ERR_WRITE_MEMORY;
    EXPECT_EQ(download(image), expected);
    EXPECT_EQ(board().environment, KORVAN_BOARD_NORMAL);
    EXPECT_EQ(filebuf, nullptr);

    // Two blocks reached the flash, the first without its length word.
    const uint32_t at = kFlashImages + 256;
    // Reads three blocks: two that arrived and one that must still be erased.
    Bytes held = flashBytes(at, 384);
    EXPECT_EQ(Bytes(held.begin(), held.begin() + 4), Bytes(4, 0xFF));
    EXPECT_EQ(Bytes(held.begin() + 4, held.begin() + 256), Bytes(image.begin() + 4, image.begin() + 256));
    EXPECT_EQ(Bytes(held.begin() + 256, held.end()), Bytes(128, 0xFF));
    EXPECT_EQ(GetAdapterState(0), KORVAN_STATE_RUNNING); // the firmware came up again from its flash
    EXPECT_EQ(listedPrograms(), std::vector<uint32_t>{0x02410100u});
    // A further restart must give the same list, so the partial image does not appear later
    // either.
    ASSERT_EQ(Restart(0, 0, 0), 0u);
    EXPECT_EQ(GetAdapterState(0), KORVAN_STATE_RUNNING);
    EXPECT_EQ(listedPrograms(), std::vector<uint32_t>{0x02410100u});

    // The next download makes room again.
    ASSERT_EQ(download(image), 0u);
    EXPECT_EQ(listedPrograms(), (std::vector<uint32_t>{0x02410100u, kFunctional}));
    // The new copy is at the same address as the interrupted one, so the leftovers were cleared
    // and not skipped over.
    EXPECT_EQ(flashBytes(at, 1024), image);
}

INSTANTIATE_TEST_SUITE_P(Points, PowerCut, ::testing::Values(PQDSIM_POWER_CUT_BLOCK, PQDSIM_POWER_CUT_MEMORY_WRITE),
                         [](const auto &info) {
                             // Any value other than the block point is named MemoryWrite. A third
                             // point would need its own name, as gtest wants names to be unique
                             // within a suite.
                             return std::string(info.param == PQDSIM_POWER_CUT_BLOCK ? "BlockCommand" : "MemoryWrite");
                         });

} // namespace
} // namespace korvan::test

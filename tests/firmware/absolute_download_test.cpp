// Absolute downloads end to end on the simulated adapter: the sectors erased,
// exactly the image data programmed from the image base (read back through
// the memory dump), the flash load list the adapter rebuilds, the wakeup
// parameters the embedded images give; what the caller is told; refusals
// that leave the adapter as it was; late failures and power cuts.
#include "firmware/download_fixture.h"

#include <algorithm>
#include <cstring>

namespace korvan::test {
namespace {

// Builds image files in memory, downloads them to a simulated board and compares the mailbox
// commands, flash bytes, load list and wakeup parameters with what the image calls for. absolute()
// describes an image, imagebuild::buildAbsolute turns it into file bytes, and the fixture passes
// those on as a stream. Every test starts its board before the download, and tests that expect
// something unchanged take a copy in between. Refused and accepted images are tables, each run
// through one test body.
constexpr uint32_t kFunctional = 0x02412114u;
constexpr uint32_t kBootBios = 0x03410100u;
constexpr uint32_t kBase0 = 0;
constexpr uint32_t kBaseImages = 0x20000;
constexpr uint32_t kSector = 0x10000;
// Region 4 with every word set, so that words no image sets show.
constexpr const char *kMarkedWakeup =
    R"("regions": [{"region": 4, "words": ["0x02410100", 1, "0xAAAA", "0x03410000", 1, "0x06410000", 1,
       "0x07410000", 1, 9, 10, 11, 12, 13, 14]}])";

AbsoluteImage absolute(uint32_t base, uint32_t dataSize, std::vector<RelativeImage> embedded,
                       std::optional<uint32_t> family = KORVAN_FAMILY_F900) {
    AbsoluteImage image;
    image.base = base;
    image.dataSize = dataSize;
    // Only an image for address zero names its family; at the other base the argument is dropped,
    // so the adapter check there has to rest on the embedded images.
    image.family = base == kBase0 ? family : std::nullopt;
    image.embedded = std::move(embedded);
    return image;
}

// The bytes that should end up in flash: the file without its 128-byte header and without whatever
// follows the data. The header words at 20 and 24 give the sizes of the two parts, which lie one
// after the other.
Bytes imageData(const Bytes &file) {
    uint32_t ro = littleEndianWord(file, 20), rw = littleEndianWord(file, 24);
    return Bytes(file.begin() + 128, file.begin() + 128 + ro + rw);
}

class AbsoluteDownload : public DownloadTest {
  protected:
    uint32_t download(const Bytes &bytes, int32_t kind = KORVAN_CHECKSUM_ENFORCED) {
        // The stream is held in a local so that it stays open until the download has returned.
        auto file = streamOf(bytes);
        return StartAbsDownload(0, file.get(), kind);
    }
    // As download(), but with the two callbacks that record each step and percentage in Told.
    uint32_t downloadWithFeedback(const Bytes &bytes, int32_t kind = KORVAN_CHECKSUM_ENFORCED) {
        auto file = streamOf(bytes);
        return StartAbsDownloadWithFeedback(0, file.get(), kind, Told::step, Told::percent);
    }
    // Returns the erase addresses in the order sent. On the way it checks that every erase has the
    // same form: one whole sector, no block offset, and 24 bytes each way.
    static std::vector<uint32_t> erasedSectors() {
        std::vector<uint32_t> out;
        for (auto &c : sentWithErase(KORVAN_MBX_FLASH_WRITE, true)) {
            EXPECT_EQ(c.word(1), 0x1Au);
            EXPECT_EQ(c.word(3), kSector);
            EXPECT_EQ(c.word(4), 0u);
            EXPECT_EQ(c.sendSize, 24u);
            EXPECT_EQ(c.returnSize, 24u);
            out.push_back(c.word(2));
        }
        return out;
    }
};

TEST_F(AbsoluteDownload, BaseZeroErasesItsSpanAndProgramsTheDataFromAddressZero) {
    startBoard({.images = {imageJson(0x02410100u, "old firmware")}, .firmware = kMarkedWakeup});
    // The third argument of relative() is a second number, here 2 and 3, that differs from the 1
    // already in region 4, so an entry left over from before cannot pass.
    Bytes file = imagebuild::buildAbsolute(
        absolute(kBase0, 0x30000, {relative(kFunctional, 4096, 2), relative(kBootBios, 512, 3)}));
    ASSERT_EQ(download(file), 0u);

    // 0x30000 bytes are exactly three sectors of 0x10000.
    EXPECT_EQ(erasedSectors(), (std::vector<uint32_t>{0, 0x10000, 0x20000}));
    auto blocks = sentWithErase(KORVAN_MBX_FLASH_WRITE, false);
    // 0x30000 / 128 is 1536 blocks, each at 128 times its index.
    ASSERT_EQ(blocks.size(), 0x30000u / 128);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        ASSERT_EQ(blocks[i].word(2), 128 * i) << i;
        ASSERT_EQ(blocks[i].word(3), 128u) << i;
        ASSERT_EQ(blocks[i].word(4), 256u) << i;
        // The last block alone carries 0x0B, and all earlier ones 0x0A. Too early or missing, that
        // mark would fail here.
        ASSERT_EQ(blocks[i].word(1), i + 1 == blocks.size() ? 0x0Bu : 0x0Au) << i;
    }
    for (const auto &write : journalOf("WriteMem"))
        ASSERT_EQ(write.args.at(0), 256u); // the offset the block command names
    EXPECT_EQ(dumpedFlash(0, 0x30000), imageData(file));

    EXPECT_EQ(listedPrograms(), (std::vector<uint32_t>{kFunctional, kBootBios}));
    WakeupParms parms = wakeup();
    EXPECT_EQ(parms.functionalFirmware.programId, kFunctional);
    EXPECT_EQ(parms.functionalFirmware.secondWord, 2u);
    EXPECT_EQ(parms.bootBios.programId, kBootBios);
    EXPECT_EQ(parms.word2, 0u); // no image sets them
    EXPECT_EQ(parms.hli1Overlay.programId, 0u);
    // Index 5 is word 14, which held 14 before: words that no embedded image supplies are cleared,
    // not kept.
    EXPECT_EQ(parms.words9to14[5], 0u);
    EXPECT_EQ(board().environment, KORVAN_BOARD_NORMAL);
    // The file buffer must be gone after a download, whether it succeeded or failed; the failure
    // tests below check the same.
    EXPECT_EQ(filebuf, nullptr);
}

TEST_F(AbsoluteDownload, BaseOfTheImagesErasesFiveSectorsAndProgramsFromThere) {
    startBoard({.images = {imageJson(0x02410100u, "old firmware", 1, R"("length": 70000)")}});
    // A copy of everything below the base, to show later that the old contents there survive.
    Bytes before = flashBytes(0, kBaseImages);
    Bytes file = imagebuild::buildAbsolute(absolute(kBaseImages, 0x8000, {relative(kFunctional, 4096)}));
    ASSERT_EQ(download(file), 0u);

    // Five sectors are erased although the data fills half of one: at this base the span does not
    // follow the size of the image.
    EXPECT_EQ(erasedSectors(), (std::vector<uint32_t>{0x20000, 0x30000, 0x40000, 0x50000, 0x60000}));
    EXPECT_EQ(sentWithErase(KORVAN_MBX_FLASH_WRITE, false).front().word(2), kBaseImages);
    EXPECT_EQ(dumpedFlash(kBaseImages, 0x8000), imageData(file));
    // Five sectors are 0x50000 bytes; without the 0x8000 programmed, 0x48000 remain and must read
    // as erased flash.
    EXPECT_EQ(flashBytes(kBaseImages + 0x8000, 0x48000), Bytes(0x48000, 0xFF));
    EXPECT_EQ(flashBytes(0, kBaseImages), before);
    EXPECT_EQ(listedPrograms(), std::vector<uint32_t>{kFunctional});
    EXPECT_EQ(wakeup().functionalFirmware.programId, kFunctional);
}

TEST_F(AbsoluteDownload, TellsItsStepsAndTheProgressOfSectorsAndBlocks) {
    startBoard({});
    Bytes file = imagebuild::buildAbsolute(absolute(kBaseImages, 0x8000, {relative(kFunctional, 4096)}));
    ASSERT_EQ(downloadWithFeedback(file), 0u);
    EXPECT_EQ(Told::steps,
              (std::vector<std::string>{"Reading Header", "Validating Checksum", "Initializing Host Adapter",
                                        "Erasing Flash ROM Sectors", "Loading Image", "Updating Wakeup Parameters"}));
    // Makes sure the first eight values exist before they are copied out.
    ASSERT_GE(Told::progress.size(), 8u);
    // Five sectors give steps of 20 percent, each reported one lower: 19, 39, 59, 79, 99. Then
    // comes 100 for the finished erase, and the last 0 already belongs to loading.
    EXPECT_EQ(std::vector<int32_t>(Told::progress.begin(), Told::progress.begin() + 8),
              (std::vector<int32_t>{0, 19, 39, 59, 79, 99, 100, 0}));
    // Starts at index 7, the 0 that opens the loading phase.
    std::vector<int32_t> loading(Told::progress.begin() + 7, Told::progress.end());
    ASSERT_EQ(loading.size(), 101u); // 256 blocks: every percentage once
    for (int32_t i = 0; i <= 100; ++i)
        EXPECT_EQ(loading[i], i);
}

TEST_F(AbsoluteDownload, EraseProgressStaysWithinItsBoundsForASpanOfPartSectors) {
    startBoard({});
    // 100000 bytes are more than one sector and less than two, so the second sector is erased for
    // a part of its length.
    Bytes file = imagebuild::buildAbsolute(absolute(kBase0, 100000, {}));
    ASSERT_EQ(downloadWithFeedback(file), 0u);
    EXPECT_EQ(erasedSectors().size(), 2u);
    // One sector is 65536 of 100000 bytes, 65 percent when rounded down, and 64 is expected. Two
    // sectors would be 131 percent, but the value must stop at 99 before the closing 100.
    EXPECT_EQ(std::vector<int32_t>(Told::progress.begin(), Told::progress.begin() + 5),
              (std::vector<int32_t>{0, 64, 99, 100, 0}));
    // With no embedded images there is nothing to put into the wakeup parameters, so that step
    // must not be announced.
    EXPECT_EQ(std::find(Told::steps.begin(), Told::steps.end(), "Updating Wakeup Parameters"), Told::steps.end());
}

TEST_F(AbsoluteDownload, ImageWithoutWakeupImagesLeavesTheWakeupParameters) {
    // The board is given the identity of the image's family, since an image at base zero is
    // checked against it.
    startBoard({.pciId = "0xF7001AC7", .jedecId = 0x20, .firmware = kMarkedWakeup});
    WakeupParms before = wakeup();
    Bytes file = imagebuild::buildAbsolute(
        absolute(kBase0, 0x30000, {relative(0x04110100u, 256), relative(0x05110100u, 256)}, KORVAN_FAMILY_F700));
    ASSERT_EQ(download(file), 0u);
    WakeupParms after = wakeup();
    // Region 4 was filled with marks beforehand, so clearing a single word would already make the
    // two copies differ.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(listedPrograms(), (std::vector<uint32_t>{0x04110100u, 0x05110100u}));
}

TEST_F(AbsoluteDownload, AifChecksumKindGoesOnPastAChecksumMismatch) {
    startBoard({});
    AbsoluteImage image = absolute(kBase0, 0x1000, {});
    image.checksumKind = KORVAN_CHECKSUM_AIF;
    image.badFileChecksum = true;
    Bytes file = imagebuild::buildAbsolute(image);
    // The sum in the file is wrong, yet with this kind the download succeeds and the data is
    // programmed as usual.
    ASSERT_EQ(download(file, KORVAN_CHECKSUM_AIF), 0u);
    EXPECT_EQ(dumpedFlash(0, 0x1000), imageData(file));

    // Removes the commands of the successful download, so that the check below sees those of the
    // refused one.
    pqdsim_journal_clear();
    EXPECT_EQ(download(file, KORVAN_CHECKSUM_ENFORCED), KORVAN_ERR_IMAGE_SHORTER); // 4 bytes short of kind 1
    expectUntouched();
}

// A file or an adapter the download refuses before it touches the adapter.
struct Refusal {
    const char *name;
    AbsoluteImage image;
    uint32_t expected;
    const char *pciId = "0xF9001AC7";
    // The defaults describe an F900 board, so most rows name just the image and the error.
    unsigned jedecId = 38;
    // Zero keeps the whole file; another value cuts it to that many bytes after it is built.
    std::size_t truncateTo = 0;
};

AbsoluteImage withBadChecksum() {
    AbsoluteImage image = absolute(kBase0, 0x1000, {});
    image.badFileChecksum = true;
    return image;
}
AbsoluteImage withBase(uint32_t base) {
    AbsoluteImage image = absolute(kBase0, 0x1000, {});
    // The base is changed after absolute() has run, because passing it in would have dropped the
    // family as well.
    image.base = base;
    image.fileLengthDelta = -7; // the base is judged first
    return image;
}
AbsoluteImage longer() {
    AbsoluteImage image = absolute(kBase0, 0x1000, {});
    image.fileLengthDelta = 1;
    return image;
}

class RefusedAbsolute : public AbsoluteDownload, public ::testing::WithParamInterface<Refusal> {};

// Feedback is switched on here too, so the refusals are tried with the callbacks in place.
TEST_P(RefusedAbsolute, LeavesTheAdapterAsItWas) {
    const Refusal &c = GetParam();
    startBoard({.pciId = c.pciId, .jedecId = c.jedecId});
    Bytes file = imagebuild::buildAbsolute(c.image);
    if (c.truncateTo)
        file.resize(c.truncateTo);
    EXPECT_EQ(downloadWithFeedback(file), c.expected);
    expectUntouched();
}

// The first row is cut to 100 bytes, less than the 128-byte header. The version rows carry the
// version in the second lowest byte of the program id: 0x02213800 is version 3.8, refused on the
// F800 at either base. The last two rows have no family to compare, and are refused for the
// embedded program id D0 and for having no functional firmware.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedAbsolute,
    ::testing::Values(
        Refusal{"HeaderCutShort", absolute(kBase0, 0x1000, {}), KORVAN_ERR_IMAGE_READ, "0xF9001AC7", 38, 100},
        Refusal{"BaseNeitherZeroNorImages", withBase(0x10000), KORVAN_ERR_IMAGE_BASE},
        Refusal{"OneByteLonger", longer(), KORVAN_ERR_IMAGE_LONGER},
        Refusal{"ChecksumEnforced", withBadChecksum(), KORVAN_ERR_CHECKSUM},
        Refusal{"ImageOfAnotherFamily", absolute(kBase0, 0x1000, {}, KORVAN_FAMILY_F700), KORVAN_ERR_IMAGE_FAMILY},
        Refusal{"F300AtBaseZero", absolute(kBase0, 0x1000, {}), KORVAN_ERR_IMAGE_FAMILY, "0xF3001AC7"},
        Refusal{"F800VersionRule", absolute(kBase0, 0x30000, {relative(0x02213800u, 256)}, KORVAN_FAMILY_F800),
                KORVAN_ERR_IMAGE_VERSION, "0xF8001AC7", 0x21},
        Refusal{"F800VersionRuleAtTheImagesBase", absolute(kBaseImages, 0x1000, {relative(0x02213800u, 256)}),
                KORVAN_ERR_IMAGE_VERSION, "0xF8001AC7", 0x21},
        Refusal{"FunctionalIdD0AtTheImagesBase", absolute(kBaseImages, 0x1000, {relative(0x02D00100u, 256)}),
                KORVAN_ERR_IMAGE_FAMILY},
        Refusal{"NoFunctionalFirmwareAtTheImagesBase", absolute(kBaseImages, 0x1000, {relative(kBootBios, 256)}),
                KORVAN_ERR_IMAGE_FAMILY}),
    [](const auto &info) { return std::string(info.param.name); });

struct Acceptance {
    const char *name;
    AbsoluteImage image;
    const char *pciId;
    unsigned jedecId;
};

class AcceptedAbsolute : public AbsoluteDownload, public ::testing::WithParamInterface<Acceptance> {};

TEST_P(AcceptedAbsolute, IsProgrammed) {
    const Acceptance &c = GetParam();
    startBoard({.pciId = c.pciId, .jedecId = c.jedecId});
    Bytes file = imagebuild::buildAbsolute(c.image);
    ASSERT_EQ(download(file), 0u);
    // Read back from the image's own base, so one body serves rows at both bases.
    EXPECT_EQ(dumpedFlash(c.image.base, c.image.dataSize), imageData(file));
}

// These rows mark the limits of the refusals. On the F800, versions 2.8, 3.7 and 4.0 pass while
// 3.8 does not, so neither the 3 nor the 8 is enough by itself. With JEDEC id 0x99 the family is
// unknown, and an F700 image or one without functional firmware is then taken.
INSTANTIATE_TEST_SUITE_P(
    Adapters, AcceptedAbsolute,
    ::testing::Values(
        Acceptance{"F802TakesF800Images", absolute(kBase0, 0x1000, {}, KORVAN_FAMILY_F800), "0xF8021AC7", 0x25},
        Acceptance{"F800VersionFourZero", absolute(kBase0, 0x30000, {relative(0x02214000u, 256)}, KORVAN_FAMILY_F800),
                   "0xF8001AC7", 0x21},
        Acceptance{"F800VersionTwoEight", absolute(kBase0, 0x30000, {relative(0x02212800u, 256)}, KORVAN_FAMILY_F800),
                   "0xF8001AC7", 0x21},
        Acceptance{"F800VersionThreeSevenAtTheImagesBase", absolute(kBaseImages, 0x1000, {relative(0x02213700u, 256)}),
                   "0xF8001AC7", 0x21},
        Acceptance{"UnknownFamilyAtBaseZero", absolute(kBase0, 0x1000, {}, KORVAN_FAMILY_F700), "0xF9001AC7", 0x99},
        Acceptance{"UnknownFamilyWithoutFunctionalFirmware", absolute(kBaseImages, 0x1000, {relative(kBootBios, 256)}),
                   "0xF9001AC7", 0x99},
        Acceptance{"F095TakesC0", absolute(kBaseImages, 0x1000, {relative(0x02C00100u, 256)}), "0xF0951AC7", 0x12}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(AbsoluteDownload, FailedWakeupWriteIsReportedAfterTheFlashIsProgrammed) {
    startBoard({.firmware = kMarkedWakeup});
    WakeupParms before = wakeup();
    // Makes the first configuration write end with status 0x0004; the flash is finished by then.
    pqdsim_fail_mailbox(0, KORVAN_MBX_UPDATE_CONFIG, 1, 0x0004, 0);
    Bytes file = imagebuild::buildAbsolute(absolute(kBaseImages, 0x1000, {relative(kFunctional, 256)}));
    EXPECT_EQ(download(file), KORVAN_ERR_MAILBOX);
    // The error data names the mailbox command that failed and then its status, which is how a
    // caller can tell a late failure from a flash failure.
    EXPECT_EQ(gErrorData[0], KORVAN_MBX_UPDATE_CONFIG);
    EXPECT_EQ(gErrorData[1], 0x0004);
    EXPECT_EQ(dumpedFlash(kBaseImages, 0x1000), imageData(file));
    WakeupParms after = wakeup();
    // The old wakeup parameters remain beside the new flash contents: the image is not taken back.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(board().environment, KORVAN_BOARD_NORMAL);
    EXPECT_EQ(filebuf, nullptr);
}

TEST_F(AbsoluteDownload, FailedSectorEraseStopsBeforeAnyBlock) {
    startBoard({});
    // Erases and blocks use the same mailbox command, and the erases come first, so failing the
    // second one hits the second sector.
    pqdsim_fail_mailbox(0, KORVAN_MBX_FLASH_WRITE, 2, 0x0005, 0);
    EXPECT_EQ(download(imagebuild::buildAbsolute(absolute(kBaseImages, 0x1000, {relative(kFunctional, 256)}))),
              KORVAN_ERR_MAILBOX);
    EXPECT_EQ(gErrorData[0], KORVAN_MBX_FLASH_WRITE);
    // Two erases are on record, the good one and the failed one; the other three sectors were not
    // tried.
    EXPECT_EQ(sentWithErase(KORVAN_MBX_FLASH_WRITE, true).size(), 2u);
    EXPECT_TRUE(sentWithErase(KORVAN_MBX_FLASH_WRITE, false).empty());
    EXPECT_EQ(board().environment, KORVAN_BOARD_NORMAL);
    EXPECT_EQ(filebuf, nullptr);
}

TEST_F(AbsoluteDownload, PowerCutMidImageLeavesTheBlocksProgrammedUpToThen) {
    startBoard({});
    // The power goes at the tenth block, so nine blocks are complete.
    ASSERT_EQ(pqdsim_cut_power(0, PQDSIM_POWER_CUT_BLOCK, 10), 0);
    Bytes file = imagebuild::buildAbsolute(absolute(kBaseImages, 0x2000, {relative(kFunctional, 4096)}));
    EXPECT_EQ(download(file), KORVAN_ERR_MAILBOX);
    // Even after the cut the board must be back in its normal environment.
    EXPECT_EQ(board().environment, KORVAN_BOARD_NORMAL);
    EXPECT_EQ(filebuf, nullptr);
    Bytes data = imageData(file);
    Bytes flash = flashBytes(kBaseImages, 0x2000);
    // Nine blocks of 128 bytes are 1152 bytes of image. The other 7040 of the 8192 still read
    // 0xFF, because the sectors were erased before the first block was written.
    EXPECT_EQ(Bytes(flash.begin(), flash.begin() + 9 * 128), Bytes(data.begin(), data.begin() + 9 * 128));
    EXPECT_EQ(Bytes(flash.begin() + 9 * 128, flash.end()), Bytes(0x2000 - 9 * 128, 0xFF));
}

} // namespace
} // namespace korvan::test

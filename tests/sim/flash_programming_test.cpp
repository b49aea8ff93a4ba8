// The simulated firmware's flash programming, command by command as a host
// could send it: when it takes the flash and download commands at all,
// what it refuses, and an image that fails its checks never joining the
// chain.
#include "firmware/download_fixture.h"

#include <array>

namespace korvan::test {
namespace {

// Flash address at which these tests expect the first image of the chain.
constexpr uint32_t kFlashImages = 0x20000;
// Statuses are compared exactly, so a command refused for the wrong reason fails the test too.
constexpr uint16_t kNotPermitted = 0x0006;
constexpr uint16_t kBadParameter = 0x0004;
constexpr uint16_t kBadAddress = 0x0005;
constexpr uint16_t kNoRoom = 0x0009;
constexpr uint16_t kNotErased = 0x000A;
constexpr uint16_t kImageRefused = 0x000B;

// A command as a host builds it: code and big-endian words.
struct Command {
    std::array<uint8_t, KORVAN_MAILBOX_SIZE> bytes{};
    explicit Command(uint8_t code) { bytes[KORVAN_MAILBOX_CODE_OFFSET] = code; }
    Command &word(unsigned n, uint32_t v) {
        for (unsigned b = 0; b < 4; ++b)
            bytes[4 * n + b] = static_cast<uint8_t>(v >> (24 - 8 * b));
        return *this;
    }
    // Drops the result of IssueMbox and reads the status from the first two bytes of the returned
    // record. The default 32 bytes cover words 0 to 7; commands that fill fewer words pass 24,
    // which ends after word 5.
    uint16_t issue(uint32_t send = 32) {
        IssueMbox(0, bytes.data(), send, 32);
        return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    }
};

// Only builds the command, so a test can alter a word before issuing it. The length is one whole
// sector of 0x10000 bytes.
Command eraseSector(uint32_t address) {
    Command c(KORVAN_MBX_FLASH_WRITE);
    c.word(1, 0x1A).word(2, address).word(3, 0x10000);
    return c;
}

// Stages `data` and programs it at a flash address with the flash command.
uint16_t programAt(uint32_t address, std::span<const uint8_t> data, bool last = true) {
    // The data is staged at address 256 of adapter memory, and word 4 below names the same
    // address. The two must change together.
    EXPECT_EQ(WriteMem(0, data.data(), 256, static_cast<uint32_t>(data.size())), 0u);
    Command c(KORVAN_MBX_FLASH_WRITE);
    // 0x0B marks the final block and 0x0A one with more to follow.
    c.word(1, last ? 0x0B : 0x0A).word(2, address).word(3, static_cast<uint32_t>(data.size())).word(4, 256);
    return c.issue();
}

// Announces and sends a relative image with the download command; the
// status of the last command sent.
uint16_t sendImage(const Bytes &image) {
    Command first(KORVAN_MBX_LOAD_IMAGE);
    // The announcement carries the full size and the image's own words at byte offsets 4 and 8, so
    // the firmware can refuse before any data is sent.
    first.word(1, 0x1A).word(3, static_cast<uint32_t>(image.size()));
    first.word(4, littleEndianWord(image, 4)).word(5, littleEndianWord(image, 8));
    if (uint16_t status = first.issue(24))
        return status;
    // An image of 300 bytes goes out as 128, 128 and 44; only the third block satisfies at +
    // length == image.size() and is sent as the last. Every block reuses the staging address, so
    // each must be programmed before the next is written.
    for (std::size_t at = 0; at < image.size(); at += 128) {
        auto length = static_cast<uint32_t>(std::min<std::size_t>(128, image.size() - at));
        WriteMem(0, image.data() + at, 256, length);
        Command block(KORVAN_MBX_LOAD_IMAGE);
        block.word(1, at + length == image.size() ? 0x0B : 0x0A).word(3, length).word(4, 256);
        if (uint16_t status = block.issue())
            return status;
    }
    return 0;
}

class FlashProgramming : public DownloadTest {
  protected:
    // Board environment 2 and a restart in it, as a download begins.
    static void openForDownload() {
        // A failed ASSERT in this helper leaves only the helper; the calling test carries on.
        ASSERT_EQ(InitializeLantern(0), 0u);
        ASSERT_EQ(GetAdapterState(0), KORVAN_STATE_RUNNING);
    }
};

TEST_F(FlashProgramming, TakesNoCommandOutsideARestartInEnvironmentTwo) {
    startBoard({});
    const std::array<uint8_t, 4> word{1, 2, 3, 4};
    EXPECT_EQ(eraseSector(0).issue(24), kNotPermitted);
    SetBrdEnv(0, KORVAN_BOARD_SERVICE);
    EXPECT_EQ(eraseSector(0).issue(24), kNotPermitted) << "environment 2 without a restart";
    EXPECT_EQ(sendImage(imagebuild::buildRelative(relative(0x02410100u, 256))), kNotPermitted);
    openForDownload();
    EXPECT_EQ(programAt(0, word), 0);
    // Leaving environment 2 and coming back withdraws the permission: the same kind of write that
    // has just succeeded is now refused until another restart.
    SetBrdEnv(0, KORVAN_BOARD_NORMAL);
    SetBrdEnv(0, KORVAN_BOARD_SERVICE);
    EXPECT_EQ(programAt(0x10, word), kNotPermitted) << "the environment left 2 in between";
}

TEST_F(FlashProgramming, RefusesToSetBitsThatAreNotErased) {
    startBoard({.images = {imageJson(0x02410100u, "old firmware")}});
    openForDownload();
    // Erased flash reads as ones, and programming can only clear bits. Writing 0xFF over an
    // existing image would have to turn zeros back into ones, so it works only after the sector is
    // erased.
    const std::array<uint8_t, 4> ones{0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(programAt(kFlashImages, ones), kNotErased);
    ASSERT_EQ(eraseSector(kFlashImages).issue(24), 0);
    EXPECT_EQ(programAt(kFlashImages, ones), 0);
    EXPECT_EQ(listedPrograms(), std::vector<uint32_t>{}) << "the last block rebuilt the list from the erased chain";
}

TEST_F(FlashProgramming, RefusesSectorsThatAreNotWholeOrNotInFlash) {
    startBoard({.flashSize = 0x40000});
    openForDownload();
    // 0x8000 is not a multiple of the 0x10000 sector, 0x40000 is the first address past this
    // flash, and the last case has a valid address but half a sector as its length.
    EXPECT_EQ(eraseSector(0x8000).issue(24), kBadParameter);
    EXPECT_EQ(eraseSector(0x40000).issue(24), kBadAddress);
    Command partial = eraseSector(0);
    partial.word(3, 0x8000);
    EXPECT_EQ(partial.issue(24), kBadParameter);
}

TEST_F(FlashProgramming, ImageFailingItsChecksumsNeverJoinsTheChain) {
    startBoard({});
    openForDownload();
    RelativeImage image = relative(0x02410100u, 512);
    image.badFileChecksum = true;
    EXPECT_EQ(sendImage(imagebuild::buildRelative(image)), kImageRefused);
    EXPECT_TRUE(listedPrograms().empty());
    // The restart makes sure the refused image is not picked up from flash later either, beyond
    // being absent from the current list.
    ASSERT_EQ(Restart(0, 0, 0), 0u);
    ASSERT_EQ(GetAdapterState(0), KORVAN_STATE_RUNNING);
    EXPECT_TRUE(listedPrograms().empty());
    EXPECT_EQ(flashBytes(kFlashImages, 4), Bytes(4, 0xFF)) << "its length word was never programmed";
}

TEST_F(FlashProgramming, NoRoomWithoutImagesOfTheTypeIsNotTheRetryAnswer) {
    // Flash from 0x20000 to 0x30000 gives 65536 bytes for images; the 61440-byte one leaves at
    // most 4096, too little for 8192. The first image shares no type with the installed one and
    // gets kNoRoom; the second has the same leading 0x03 and gets 0x00F1.
    startBoard({.flashSize = 0x30000, .images = {imageJson(0x03410100u, "bios", 1, R"("length": 61440)")}});
    openForDownload();
    EXPECT_EQ(sendImage(imagebuild::buildRelative(relative(0x02410100u, 8192))), kNoRoom);
    EXPECT_EQ(sendImage(imagebuild::buildRelative(relative(0x03420100u, 8192))), 0x00F1);
}

} // namespace
} // namespace korvan::test

// The simulated flash: a NOR device of 64 KB sectors, the image chain the
// adapter reads from it, its window in adapter memory, and removed images
// staying removed.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "firmware/flash_fixture.h"
#include "flash/flash.h"
#include "image_builder.h"

namespace korvan::test {
namespace {

using pqdsim::FlashDevice;

// Sizes round up to whole sectors. 0x18000 is one and a half sectors of 0x10000, so the device
// comes out at 0x20000, and 0x1FFFC is the last word inside it.
TEST(FlashDevice, StartsErasedInWholeSectors) {
    FlashDevice flash(0x18000);
    EXPECT_EQ(flash.size(), 0x20000u);
    EXPECT_TRUE(flash.erased(0, flash.size()));
    EXPECT_EQ(flash.word(0x1FFFC), 0xFFFFFFFFu);
    EXPECT_EQ(flash.word(0x20000), 0xFFFFFFFFu) << "past the end reads erased";
}

TEST(FlashDevice, ProgrammingOnlyClearsBits) {
    FlashDevice flash(0x10000);
    const std::array<uint8_t, 2> first{0xF0, 0x0F};
    ASSERT_EQ(flash.program(0x100, first), FlashDevice::Result::Ok);
    // 0xF0 to 0x30 takes bits 6 and 7 from one to zero, which NOR flash can do without an erase.
    // The second byte is unchanged, and rewriting the same value is accepted too.
    const std::array<uint8_t, 2> fewer{0x30, 0x0F}; // clears two more bits: fine
    ASSERT_EQ(flash.program(0x100, fewer), FlashDevice::Result::Ok);
    // Bit 4 of the second byte went to zero in the first program, so 0x1F over 0x0F needs an
    // erase. One such byte refuses the whole call.
    const std::array<uint8_t, 2> more{0x30, 0x1F}; // would set a cleared bit
    EXPECT_EQ(flash.program(0x100, more), FlashDevice::Result::NotErased);
    EXPECT_EQ(flash.byte(0x100), 0x30);
    EXPECT_EQ(flash.byte(0x101), 0x0F) << "a refused program changes nothing";
}

TEST(FlashDevice, EraseSetsAWholeSectorBack) {
    FlashDevice flash(0x20000);
    const std::array<uint8_t, 4> zeros{};
    // Four bytes from 0xFFFE land at 0xFFFE and 0xFFFF in the first sector and at 0x10000 and
    // 0x10001 in the second, so erasing the second sector must bring back only the last two.
    ASSERT_EQ(flash.program(0xFFFE, zeros), FlashDevice::Result::Ok); // across the sector boundary
    ASSERT_EQ(flash.eraseSector(0x10000), FlashDevice::Result::Ok);
    EXPECT_TRUE(flash.erased(0x10000, 0x10000));
    EXPECT_EQ(flash.byte(0xFFFF), 0x00) << "the sector before keeps its bytes";
    // 0x8000 lies inside the device but not on a sector start, while 0x20000 is aligned but equals
    // the size. The two results stay distinct for that reason.
    EXPECT_EQ(flash.eraseSector(0x8000), FlashDevice::Result::Misaligned);
    EXPECT_EQ(flash.eraseSector(0x20000), FlashDevice::Result::OutOfRange);
    // The start is the last valid byte. The range check has to cover the end of the data, not just
    // its first address.
    EXPECT_EQ(flash.program(0x1FFFF, zeros), FlashDevice::Result::OutOfRange);
}

TEST(FlashChain, FollowsLengthsFromTheChainStartToErasedFlash) {
    FlashDevice flash(0x40000);
    uint32_t at = pqdsim::kImageChainStart;
    for (uint32_t id : {0x02410000u, 0x03410000u}) {
        korvan::imagebuild::RelativeImage r;
        r.programId = id;
        r.length = 256;
        auto bytes = korvan::imagebuild::buildRelative(r);
        ASSERT_EQ(flash.program(at, bytes), FlashDevice::Result::Ok);
        // The step must equal r.length, because the walk finds the second image only by adding the
        // first one's length to its offset. After the second image the flash is still erased, and
        // that ends the chain at two.
        at += 256;
    }
    auto chain = pqdsim::imageChain(flash);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[1].offset, pqdsim::kImageChainStart + 256);
    EXPECT_EQ(chain[1].programId, 0x03410000u);
    EXPECT_EQ(chain[1].linkAddress, korvan::imagebuild::kDefaultLinkAddress);
}

TEST(FlashChain, EndsAtALengthShorterThanAHeaderOrPastTheFlash) {
    for (uint32_t length : {0u, 47u, 0x30000u}) {
        // A new device for each length, since programming cannot turn the cleared bits of the
        // previous length back to one.
        FlashDevice flash(0x40000);
        // The length is stored low byte first: 0x30000 becomes 00 00 03 00. It is smaller than the
        // 0x40000 device and runs past the end only when counted from the chain start.
        std::vector<uint8_t> word{static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                  static_cast<uint8_t>(length >> 16), 0};
        ASSERT_EQ(flash.program(pqdsim::kImageChainStart, word), FlashDevice::Result::Ok);
        EXPECT_TRUE(pqdsim::imageChain(flash).empty()) << length;
    }
}

class SimulatedFlash : public FlashTest {};

TEST_F(SimulatedFlash, WindowShowsTheImagesAndRefusesWrites) {
    startWithFlash({imageJson(0x02412114u, "fw")});
    ASSERT_EQ(pqdsim_flash_size(0), 0x100000);
    std::array<uint8_t, 64> stored{}, seen{};
    ASSERT_EQ(pqdsim_read_flash(0, PQDSIM_FLASH_IMAGES, stored.data(), stored.size()), 0);
    // A window address is the window base plus the flash offset, so both reads cover the same 64
    // bytes.
    ASSERT_EQ(ReadMem(0, seen.data(), PQDSIM_FLASH_WINDOW + PQDSIM_FLASH_IMAGES, seen.size()), 0u);
    if (kNativeHostEndian == 1) {
        EXPECT_EQ(seen, stored);
    }
    EXPECT_EQ(littleEndianWord(stored, 4), 0x02412114u);
    // The bytes offered are the start of an image header. Had the write got through, the read of
    // the same address below would not return four 0xFF.
    EXPECT_NE(WriteMem(0, seen.data(), PQDSIM_FLASH_WINDOW, 4), 0u);
    std::array<uint8_t, 4> erased{};
    ASSERT_EQ(ReadMem(0, erased.data(), PQDSIM_FLASH_WINDOW, 4), 0u);
    EXPECT_EQ(erased, (std::array<uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(SimulatedFlash, RemovedImageStaysRemovedAfterARestart) {
    // The image to be deleted comes first, so the other two can be listed only if the walk still
    // steps over it.
    startWithFlash({imageJson(0x03411713u, "bios", 1), imageJson(0x02412114u, "fw", 2), imageJson(0x03420110u, "fc", 3)});
    ASSERT_EQ(DeleteLoadEntry(0, ImageId{0x03411713u, 1}), 0u);
    ASSERT_EQ(Restart(0, 0, 0), 0u);
    uint32_t status = 0;
    for (int i = 0; i < 4; ++i)
        ReadCtlReg(0, &status, KORVAN_REG_HOST_STATUS);
    LoadList list{};
    ASSERT_EQ(ReadFlashLoadList(0, &list), 0u);
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(list.entries[0].imageId.programId, 0x02412114u);
    EXPECT_EQ(list.entries[1].imageId.programId, 0x03420110u);
    // In flash the image is still there, its program id word cleared.
    std::array<uint8_t, 8> header{};
    // The length word survives so the chain can go on past the image. Writing zero over the id
    // only clears bits, so no sector erase is needed and the neighbouring images are untouched.
    ASSERT_EQ(pqdsim_read_flash(0, PQDSIM_FLASH_IMAGES, header.data(), header.size()), 0);
    EXPECT_NE(littleEndianWord(header, 0), 0xFFFFFFFFu);
    EXPECT_EQ(littleEndianWord(header, 4), 0u);
}

TEST_F(SimulatedFlash, AdapterWithoutFlashHasEmptyListsAndNoWindow) {
    start(worldOf({adapterJson("0xF9001AC7")}));
    EXPECT_EQ(pqdsim_flash_size(0), 0);
    LoadList list{};
    EXPECT_EQ(ReadFlashLoadList(0, &list), KORVAN_LIST_EMPTY);
    std::array<uint8_t, 4> word{};
    EXPECT_NE(ReadMem(0, word.data(), PQDSIM_FLASH_WINDOW, 4), 0u);
}

TEST_F(SimulatedFlash, BuiltInWorldShowsEachAdaptersImages) {
    pqdsim_reset(); // the built-in world on next use
    KORVAN_InitLibrary();
    // The loop below runs over AdapterNum, so a count of zero would let the test pass without
    // checking anything.
    ASSERT_EQ(AdapterNum, 4u);
    for (uint32_t adapter = 0; adapter < AdapterNum; ++adapter) {
        LoadList list{};
        ASSERT_EQ(ReadFlashLoadList(adapter, &list), 0u) << adapter;
        EXPECT_GE(list.count, 3u);
        for (uint32_t i = 0; i < list.count; ++i)
            EXPECT_STRNE(list.entries[i].description, "") << adapter << " entry " << i;
        BootBiosReport report{};
        EXPECT_NE(IsBootBiosEnabled(adapter, &report), KORVAN_BOOT_BIOS_NONE);
        EXPECT_EQ(report.enabledCount, 1u);
    }
}

} // namespace
} // namespace korvan::test

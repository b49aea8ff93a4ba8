// The wakeup record built from the images embedded in an absolute image.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "image_builder.h"
#include "korvan/firmware.h"
#include "support/image_files.h"

namespace korvan::test {
namespace {

using imagebuild::AbsoluteImage;
using imagebuild::Bytes;
using imagebuild::RelativeImage;

RelativeImage embedded(uint32_t programId, uint32_t secondWord = 0) {
    RelativeImage r;
    r.programId = programId;
    r.secondWord = secondWord;
    r.description = "embedded";
    return r;
}

// Places the images in the order given; the tests below count on that order, because the walk
// visits them one after another.
AbsoluteImage withImages(uint32_t base, std::vector<RelativeImage> images) {
    AbsoluteImage a;
    a.base = base;
    a.embedded = std::move(images);
    return a;
}

// A record with 0xAB in every byte, so that a word the build never wrote can be told from one it
// set to zero.
WakeupParms marked() {
    WakeupParms p;
    std::memset(&p, 0xAB, sizeof p);
    return p;
}

class BuildWakeup : public ::testing::Test {
  protected:
    // The result stays in header_ and parms_ for the test to check. A second call in the same test
    // starts from what the first left there, not from a fresh record.
    uint32_t build(const Bytes &bytes) {
        auto file = streamOf(bytes);
        return BuildWakeupParms(0, file.get(), &header_, &parms_);
    }
    HostEndian endian_;
    AifHeader header_{};
    WakeupParms parms_ = marked();
};

TEST_F(BuildWakeup, FillsEverySlotFromAChainAtTheImageBase) {
    // The top byte of a program id picks the slot: 0x02 functional firmware, 0x03 boot BIOS, 0x06
    // and 0x07 the two overlays. The 0x04 image has no slot but must not stop the walk, or the two
    // behind it would be missed.
    Bytes b = imagebuild::buildAbsolute(withImages(
        0x20000, {embedded(0x02412114u, 1), embedded(0x03410100u, 2), embedded(0x04000000u, 9),
                  embedded(0x06410100u, 3), embedded(0x07410100u, 4)}));
    ASSERT_EQ(build(b), 1u);
    EXPECT_EQ(header_.words[KORVAN_AIF_MARK_WORD], KORVAN_AIF_MARK);
    EXPECT_EQ(header_.words[KORVAN_AIF_BASE_WORD], 0x20000u);
    EXPECT_EQ(parms_.functionalFirmware.programId, 0x02412114u);
    EXPECT_EQ(parms_.functionalFirmware.secondWord, 1u);
    EXPECT_EQ(parms_.bootBios.programId, 0x03410100u);
    EXPECT_EQ(parms_.hli1Overlay.secondWord, 3u);
    EXPECT_EQ(parms_.hli2Overlay.programId, 0x07410100u);
    // These words began as 0xABABABAB, so zero here means the build clears the record and does not
    // just fill slots.
    EXPECT_EQ(parms_.word2, 0u);
    for (uint32_t w : parms_.words9to14)
        EXPECT_EQ(w, 0u);
}

TEST_F(BuildWakeup, BaseZeroChainStartsPastTheFirst128K) {
    Bytes b = imagebuild::buildAbsolute(withImages(0, {embedded(0x02412114u)}));
    ASSERT_EQ(build(b), 1u);
    EXPECT_EQ(parms_.functionalFirmware.programId, 0x02412114u);
    EXPECT_EQ(parms_.bootBios.programId, 0u);
}

TEST_F(BuildWakeup, LaterImageOfATypeReplacesAnEarlierOne) {
    // Both ids have top byte 0x02 and so compete for one slot; id and second word must come from
    // the same image.
    Bytes b = imagebuild::buildAbsolute(withImages(0x20000, {embedded(0x02412114u, 1), embedded(0x02412230u, 2)}));
    ASSERT_EQ(build(b), 1u);
    EXPECT_EQ(parms_.functionalFirmware.programId, 0x02412230u);
    EXPECT_EQ(parms_.functionalFirmware.secondWord, 2u);
}

TEST_F(BuildWakeup, ImagesWithoutWakeupSlotsLeaveTheRecordUnwritten) {
    // Neither 0x04 nor 0x05 has a slot. The record may be cleared only once an image with a slot
    // is found, else the 0xAB bytes would be gone.
    Bytes b = imagebuild::buildAbsolute(withImages(0x20000, {embedded(0x04000000u), embedded(0x05010000u)}));
    EXPECT_EQ(build(b), 0u);
    WakeupParms untouched = marked();
    EXPECT_EQ(std::memcmp(&parms_, &untouched, sizeof parms_), 0);
}

// A base-0 image of `dataSize` bytes of data (RO + RW) whose file has a
// functional firmware image at offset 0x20080 either way.
Bytes boundaryImage(uint32_t dataSize) {
    AbsoluteImage a;
    a.dataSize = 0x20000;
    Bytes b = imagebuild::buildAbsolute(a);
    Bytes image = imagebuild::buildRelative(embedded(0x02412114u));
    // Padding or trimming to 0x20080 puts the image right behind 0x80 bytes of header and 0x20000
    // of data. The size word is patched last, so two images of different dataSize differ in the
    // header alone.
    b.resize(0x20080);
    b.insert(b.end(), image.begin(), image.end());
    putLittleEndianWord(b, 20, dataSize); // RO; RW is 0
    return b;
}

TEST_F(BuildWakeup, BaseZeroWithAtMost128KOfDataHasNoChain) {
    // The limit is strict: 0x20000 bytes give no chain, and one byte more gives one, though the
    // same firmware image lies in both files.
    EXPECT_EQ(build(boundaryImage(0x20000)), 0u);
    EXPECT_EQ(build(boundaryImage(0x20001)), 1u);
    EXPECT_EQ(parms_.functionalFirmware.programId, 0x02412114u);
}

TEST_F(BuildWakeup, LengthThatDoesNotAdvanceEndsTheWalk) {
    RelativeImage stuck = embedded(0x02999999u);
    // A length of 0 would make the walk read the same header forever. The stuck image is still
    // recorded, since its slot is filled before its length is used; the 0x07 image behind it is
    // never reached.
    stuck.lengthWord = 0;
    Bytes b = imagebuild::buildAbsolute(withImages(0x20000, {embedded(0x03410100u), stuck, embedded(0x07410100u)}));
    ASSERT_EQ(build(b), 1u);
    EXPECT_EQ(parms_.bootBios.programId, 0x03410100u);
    EXPECT_EQ(parms_.functionalFirmware.programId, 0x02999999u); // read once, then the walk ends
    EXPECT_EQ(parms_.hli2Overlay.programId, 0u);
}

TEST_F(BuildWakeup, ChainRunningOffTheFileEndsThere) {
    RelativeImage far = embedded(0x03410100u);
    // The next header would lie almost 2 GiB further on. Running out of file there ends the chain
    // normally, with a result of 1 and the far image itself recorded.
    far.lengthWord = 0x7FFFFFF0u;
    Bytes b = imagebuild::buildAbsolute(withImages(0x20000, {embedded(0x02412114u), far}));
    ASSERT_EQ(build(b), 1u);
    EXPECT_EQ(parms_.bootBios.programId, 0x03410100u);
}

// An image header at the largest image size or past it belongs to no
// image: the walk stops before it, however the file goes on.
TEST_F(BuildWakeup, TheChainEndsAtTheLargestImageSize) {
    RelativeImage first = embedded(0x03410100u);
    first.lengthWord = KORVAN_IMAGE_FILE_MAX_SIZE - KORVAN_AIF_HEADER_SIZE; // the next at the largest size
    Bytes b = imagebuild::buildAbsolute(withImages(0x20000, {first}));
    Bytes beyond = imagebuild::buildRelative(embedded(0x02999999u));
    FilePtr file(std::tmpfile());
    ASSERT_TRUE(file);
    ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), file.get()), b.size());
    ASSERT_EQ(std::fseek(file.get(), KORVAN_IMAGE_FILE_MAX_SIZE, SEEK_SET), 0); // the rest stays a hole
    ASSERT_EQ(std::fwrite(beyond.data(), 1, beyond.size(), file.get()), beyond.size());
    std::rewind(file.get());
    ASSERT_EQ(BuildWakeupParms(0, file.get(), &header_, &parms_), 1u);
    EXPECT_EQ(parms_.bootBios.programId, 0x03410100u);
    EXPECT_EQ(parms_.functionalFirmware.programId, 0u);
}

TEST_F(BuildWakeup, UnreadableHeaderIsAReadFailure) {
    // 100 bytes are fewer than the 0x80 of a header. The second call has 200 bytes, enough for
    // one, but passes no place to put it, and gets the same error.
    EXPECT_EQ(build(Bytes(100, 0)), KORVAN_ERR_IMAGE_READ);
    auto file = streamOf(Bytes(200, 0));
    EXPECT_EQ(BuildWakeupParms(0, file.get(), nullptr, &parms_), KORVAN_ERR_IMAGE_READ);
}

} // namespace
} // namespace korvan::test

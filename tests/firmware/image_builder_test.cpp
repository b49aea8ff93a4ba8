// Images made by the image builder pass or fail the library's own checks
// exactly as they were built.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "image_builder.h"
#include "korvan/firmware.h"
#include "support/image_files.h"

namespace korvan::test {
namespace {

using imagebuild::AbsoluteImage;
using imagebuild::Bytes;
using imagebuild::RelativeImage;

// Builds relative and absolute images and passes them to the library's header check, type
// detection and file check, so that builder and library have to agree. Each table entry pairs an
// image description with the answers expected, and the broken ones change a good image in one
// respect. Relative images are judged by one helper, absolute ones in the test body. Both
// construct the byte order setting and the buffer guard before the first library call, because the
// file check reads words by that setting and leaves its buffer in a global.
constexpr uint32_t kFirmware = 0x02412114u; // functional firmware, id 0x41, 2.10a4

RelativeImage image(uint32_t programId, const char *description = "test image") {
    RelativeImage r;
    r.programId = programId;
    r.secondWord = 0x0000C0DEu;
    r.description = description;
    return r;
}

// What the library says of a relative image file.
struct Verdict {
    // Kept apart from the other two answers because each can fail alone: a file may have a good
    // header and a bad sum, or a good sum and the wrong size.
    bool headerValid;
    bool lengthMatches;
    uint32_t fileCheck; // ValidateFileChecksum over length / 4 words
};

Verdict judge(const Bytes &bytes) {
    HostEndian endian;
    FileBufferGuard buffer;
    std::array<uint32_t, 12> header{};
    // The bound keeps the read inside a file shorter than the 48-byte header; the words it lacks
    // stay zero.
    for (std::size_t i = 0; i < header.size() && i * 4 + 4 <= bytes.size(); ++i)
        header[i] = littleEndianWord(bytes, i * 4);
    auto file = streamOf(bytes);
    uint32_t length = header[KORVAN_IMAGE_LENGTH_WORD];
    // The file check takes the index of the last word. A length of 4097 gives 1024 - 1 = 1023, so
    // the odd last byte is in the file size but not in the sum.
    return Verdict{ValidateChecksum(&header[KORVAN_IMAGE_CHECKED_FIRST], &header[KORVAN_IMAGE_CHECKED_LAST]) == 0,
                   bytes.size() == length, ValidateFileChecksum(file.get(), length / 4 - 1, 1)};
}

struct RelativeCase {
    const char *name;
    RelativeImage image;
    Verdict verdict;
};

// Starts from a good firmware image and lets the callback change it. The callback is a plain
// function pointer, so the lambdas passed in cannot capture anything.
RelativeCase broken(const char *name, void (*breakIt)(RelativeImage &), Verdict verdict) {
    RelativeImage r = image(kFirmware);
    breakIt(r);
    return {name, r, verdict};
}

class RelativeImages : public ::testing::TestWithParam<RelativeCase> {};

TEST_P(RelativeImages, LibraryChecksAgreeWithTheBuild) {
    const auto &c = GetParam();
    Verdict v = judge(imagebuild::buildRelative(c.image));
    EXPECT_EQ(v.headerValid, c.verdict.headerValid);
    EXPECT_EQ(v.lengthMatches, c.verdict.lengthMatches);
    EXPECT_EQ(v.fileCheck, c.verdict.fileCheck);
}

// Header good, size equal to the length word, and 0 from the file check.
constexpr Verdict kValid{true, true, 0};

// The faults stay separate: a bad header checksum still leaves the file sum at zero. One extra
// byte lies past the words that are summed, so only the size is wrong, while a missing word makes
// the check run out of file.
INSTANTIATE_TEST_SUITE_P(
    ImageBuilder, RelativeImages,
    ::testing::Values(
        RelativeCase{"functional_firmware", image(kFirmware), kValid},
        RelativeCase{"test_program", image(0x00010000u), kValid},
        RelativeCase{"boot_bios", image(0x03410312u, "boot code"), kValid},
        RelativeCase{"hli2_overlay", image(0x07410100u, ""), kValid},
        RelativeCase{"long_description", image(kFirmware, "a description of thirty-two bytes"), kValid},
        broken("larger_length", [](RelativeImage &r) { r.length = 4096; }, kValid),
        broken("length_not_a_multiple_of_4", [](RelativeImage &r) { r.length = 4097; }, kValid),
        broken("bad_header_checksum", [](RelativeImage &r) { r.badHeaderChecksum = true; }, {false, true, 0}),
        broken("bad_file_checksum", [](RelativeImage &r) { r.badFileChecksum = true; },
               {true, true, KORVAN_ERR_CHECKSUM}),
        broken("one_byte_long", [](RelativeImage &r) { r.fileLengthDelta = 1; }, {true, false, 0}),
        broken("one_word_short", [](RelativeImage &r) { r.fileLengthDelta = -4; },
               {true, false, KORVAN_ERR_IMAGE_SHORT_READ})),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ImageBuilder, RefusesALengthTooShortForTheProgram) {
    RelativeImage r = image(kFirmware);
    // One word below the smallest length, so this also pins minimumLength as the exact limit on
    // the low side.
    r.length = imagebuild::minimumLength(r) - 4;
    EXPECT_THROW(imagebuild::buildRelative(r), imagebuild::BuildError);
}

TEST(ImageBuilder, HeaderCarriesTheIdentifiersAndTheLinkAddress) {
    RelativeImage r = image(kFirmware);
    r.linkAddress = 0x00300000u;
    Bytes b = imagebuild::buildRelative(r);
    // The first word is the length of the whole file, header included.
    EXPECT_EQ(littleEndianWord(b, 0), b.size());
    EXPECT_EQ(littleEndianWord(b, 4), kFirmware);
    EXPECT_EQ(littleEndianWord(b, 8), 0x0000C0DEu);
    EXPECT_EQ(littleEndianWord(b, 28), 0x00300000u);
    // The program's word 2 points at the text, linked at the link address.
    uint32_t text = littleEndianWord(b, 48 + 8) - 0x00300000u + 48;
    // The pointer is an address, so the link address is taken off and the 48-byte header added. A
    // pointer of 0x00300010 gives offset 64, where the test below also finds its text.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&b[text])), "test image");
}

// A description past the 24 bytes a reader takes is stored whole, with its
// NUL, in whole words (a boot program's too, each word reversed).
TEST(ImageBuilder, ALongDescriptionIsStoredWhole) {
    const std::string text = "a description of thirty-two bytes";
    for (uint32_t programId : {kFirmware, 0x03410312u}) {
        Bytes b = imagebuild::buildRelative(image(programId, text.c_str()));
        // Room for the text and its NUL, rounded up to whole words: 33 characters and the NUL make
        // 34, which becomes 36.
        const std::size_t area = (text.size() + 1 + 3) / 4 * 4;
        // Header, 16 bytes of program ahead of the text, the text area and one closing word: 48 +
        // 16 + 36 + 4 = 104.
        EXPECT_EQ(imagebuild::minimumLength(image(programId, text.c_str())), 48 + 16 + area + 4);
        // The whole area is taken, padding included, because the boot program's bytes can only be
        // put back in order by complete words.
        std::string stored(reinterpret_cast<const char *>(&b[48 + 16]), area);
        if (programId != kFirmware)
            for (std::size_t w = 0; w < area; w += 4)
                std::reverse(stored.begin() + static_cast<std::ptrdiff_t>(w),
                             stored.begin() + static_cast<std::ptrdiff_t>(w + 4));
        // Going through c_str ends the string at the NUL, which drops the padding.
        EXPECT_EQ(std::string(stored.c_str()), text) << std::hex << programId;
    }
}

// What the library says of an absolute image file of a checksum kind.
struct AbsoluteCase {
    const char *name;
    AbsoluteImage image;
    uint32_t family;    // GetAbsImageType
    bool lengthMatches; // RO + RW + 260 (kind 1) or + 256 (kind 2)
    uint32_t fileCheck;
};

// Only base 0 images get a family here, as the test asks GetAbsImageType for those alone. A
// nonzero RW size makes both sizes count in the expected length.
AbsoluteImage absolute(uint32_t base, uint32_t kind, std::vector<RelativeImage> embedded = {}) {
    AbsoluteImage a;
    a.base = base;
    a.checksumKind = kind;
    a.embedded = std::move(embedded);
    if (base == 0)
        a.family = KORVAN_FAMILY_F900;
    a.rwSize = 0x40;
    return a;
}

class AbsoluteImages : public ::testing::TestWithParam<AbsoluteCase> {};

TEST_P(AbsoluteImages, LibraryChecksAgreeWithTheBuild) {
    const auto &c = GetParam();
    HostEndian endian;
    FileBufferGuard buffer;
    Bytes b = imagebuild::buildAbsolute(c.image);
    auto file = streamOf(b);
    ASSERT_EQ(GetImageType(file.get()), KORVAN_IMAGE_ABSOLUTE);
    // At other bases the family in the table is only a filler and is not compared.
    if (c.image.base == 0) {
        EXPECT_EQ(GetAbsImageType(file.get()), c.family);
    }
    // Words 5 and 6 are the RO and RW sizes, added in 64 bits so that the sum cannot wrap.
    uint64_t data = uint64_t{littleEndianWord(b, 20)} + littleEndianWord(b, 24);
    // With RO 0x1000, RW 0x40 and kind 1 this is 4096 + 64 + 260 = 4420 bytes, so the last word
    // index below is 1104.
    uint64_t expected = data + (c.image.checksumKind == 1 ? 260 : 256);
    EXPECT_EQ(b.size() == expected, c.lengthMatches);
    EXPECT_EQ(littleEndianWord(b, 40), c.image.base);
    EXPECT_EQ(ValidateFileChecksum(file.get(), static_cast<uint32_t>(expected / 4 - 1), 1), c.fileCheck);
}

// The family argument is the answer expected, not a setting: a callback that changes the image's
// family needs the same value passed here.
AbsoluteCase brokenAbsolute(const char *name, void (*breakIt)(AbsoluteImage &), uint32_t family, bool lengthMatches,
                            uint32_t fileCheck) {
    AbsoluteImage a = absolute(0, 1);
    breakIt(a);
    return {name, a, family, lengthMatches, fileCheck};
}

// A wrong family still has a good file sum, so the family must be checked separately. A selector
// that is not recognized comes back as the word itself.
INSTANTIATE_TEST_SUITE_P(
    ImageBuilder, AbsoluteImages,
    ::testing::Values(
        AbsoluteCase{"base0_enforced", absolute(0, 1), KORVAN_FAMILY_F900, true, 0},
        AbsoluteCase{"base0_aif", absolute(0, 2), KORVAN_FAMILY_F900, true, 0},
        AbsoluteCase{"base0_embedded", absolute(0, 1, {image(kFirmware)}), KORVAN_FAMILY_F900, true, 0},
        AbsoluteCase{"base20000_embedded", absolute(0x20000, 2, {image(kFirmware), image(0x03410100u)}), 0, true, 0},
        brokenAbsolute("bad_file_checksum", [](AbsoluteImage &a) { a.badFileChecksum = true; }, KORVAN_FAMILY_F900,
                       true, KORVAN_ERR_CHECKSUM),
        brokenAbsolute("wrong_family", [](AbsoluteImage &a) { a.family = KORVAN_FAMILY_F700; }, KORVAN_FAMILY_F700,
                       true, 0),
        brokenAbsolute("unknown_selector", [](AbsoluteImage &a) { a.familyWord = 0x00605A5Au; }, 0x00605A5Au, true,
                       0),
        brokenAbsolute("one_byte_long", [](AbsoluteImage &a) { a.fileLengthDelta = 1; }, KORVAN_FAMILY_F900, false,
                       0),
        brokenAbsolute("one_word_short", [](AbsoluteImage &a) { a.fileLengthDelta = -4; }, KORVAN_FAMILY_F900,
                       false, KORVAN_ERR_IMAGE_SHORT_READ)),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ImageBuilder, RefusesEmbeddedImagesTheBaseCannotCarry) {
    AbsoluteImage a = absolute(0, 1, {image(kFirmware)});
    a.dataSize = 0x20000; // base 0 carries embedded images only past 0x20000 bytes
    // The limit itself is refused: exactly 0x20000 bytes is not yet past it.
    EXPECT_THROW(imagebuild::buildAbsolute(a), imagebuild::BuildError);
    AbsoluteImage b = absolute(0x20000, 1, {image(kFirmware)});
    b.family = KORVAN_FAMILY_F900; // its word at 624 would fall inside the first image
    // Makes the first image long enough to cover the family word, so the two would claim the same
    // bytes.
    b.embedded[0].length = 1024;
    EXPECT_THROW(imagebuild::buildAbsolute(b), imagebuild::BuildError);
}

} // namespace
} // namespace korvan::test

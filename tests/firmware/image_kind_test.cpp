// Telling image files apart: absolute or relative, the checksum kind by
// name, the family an absolute image is for.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "korvan/firmware.h"
#include "support/image_files.h"

namespace korvan::test {
namespace {


// GetImageType by the first four bytes and the byte-order switch: the mark
// 0xE1A00000 stored little-endian (00 00 A0 E1) is read as the mark on a
// host whose switch matches its byte order; the reversed bytes match only
// under the other setting.
struct ImageTypeCase {
    const char *name;
    std::vector<uint8_t> bytes;
    bool nativeOrder; // gHostEndian for this host, or the other one
    uint32_t kind;
};

class GetImageTypeCases : public ::testing::TestWithParam<ImageTypeCase> {};

// The first stream word is compared under the byte order that the guard puts in place for this
// test, so the same four bytes can be of either kind. An outcome here belongs to the pair of bytes
// and setting, not to the bytes alone.
TEST_P(GetImageTypeCases, ClassifiesByWordZero) {
    const auto &c = GetParam();
    // Subtracting from 1 turns one setting into the other, which holds only while the switch has
    // the two values 0 and 1.
    HostEndian endian(c.nativeOrder ? kNativeHostEndian : 1 - kNativeHostEndian);
    auto file = streamOf(c.bytes);
    EXPECT_EQ(GetImageType(file.get()), c.kind);
}

// Each byte order is tried under both settings, so the answers cross over. The fifth byte of the
// first case shows that what follows word zero does not count. Three bytes cannot fill a word, so
// the result is the read error in place of a kind.
INSTANTIATE_TEST_SUITE_P(
    ImageKind, GetImageTypeCases,
    ::testing::Values(ImageTypeCase{"aif_native", {0x00, 0x00, 0xA0, 0xE1, 0x10}, true, KORVAN_IMAGE_ABSOLUTE},
                      ImageTypeCase{"reversed_native", {0xE1, 0xA0, 0x00, 0x00}, true, KORVAN_IMAGE_RELATIVE},
                      ImageTypeCase{"aif_other_order", {0x00, 0x00, 0xA0, 0xE1}, false, KORVAN_IMAGE_RELATIVE},
                      ImageTypeCase{"reversed_other_order", {0xE1, 0xA0, 0x00, 0x00}, false, KORVAN_IMAGE_ABSOLUTE},
                      ImageTypeCase{"three_bytes", {0x00, 0x00, 0xA0}, true, KORVAN_ERR_IMAGE_READ},
                      ImageTypeCase{"empty", {}, true, KORVAN_ERR_IMAGE_READ}),
    [](const auto &info) { return std::string(info.param.name); });

// Starting at 7 of 9 bytes makes a lost position visible: the function has to go back to word zero
// for its answer and then return to where the caller stood.
TEST(ImageKind, GetImageTypeRestoresTheStreamPosition) {
    HostEndian endian;
    auto file = streamOf(std::vector<uint8_t>{0x00, 0x00, 0xA0, 0xE1, 1, 2, 3, 4, 5});
    std::fseek(file.get(), 7, SEEK_SET);
    EXPECT_EQ(GetImageType(file.get()), KORVAN_IMAGE_ABSOLUTE);
    EXPECT_EQ(std::ftell(file.get()), 7);
}

TEST(ImageKind, NullStreamIsAReadFailure) {
    EXPECT_EQ(GetImageType(nullptr), KORVAN_ERR_IMAGE_READ);
    EXPECT_EQ(GetAbsImageType(nullptr), KORVAN_ERR_IMAGE_READ);
}

struct NameCase {
    const char *name;
    uint32_t kind;
};

class ChecksumKindByName : public ::testing::TestWithParam<NameCase> {};

// Only the spellings aif and AIF count, not a mix of the two. Because the text runs from the first
// dot to the end, fw.new.aif is compared as new.aif and falls to the enforced kind, as does a name
// with no dot.
TEST_P(ChecksumKindByName, LooksAtTheWholeTextAfterTheFirstDot) {
    EXPECT_EQ(GetFileChecksumType(GetParam().name), GetParam().kind) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(ImageKind, ChecksumKindByName,
                         ::testing::Values(NameCase{"image.aif", KORVAN_CHECKSUM_AIF},
                                           NameCase{"image.AIF", KORVAN_CHECKSUM_AIF},
                                           NameCase{"/tmp/x/image.aif", KORVAN_CHECKSUM_AIF},
                                           NameCase{"image.Aif", KORVAN_CHECKSUM_ENFORCED},
                                           NameCase{"image.aif.bak", KORVAN_CHECKSUM_ENFORCED},
                                           NameCase{"fw.new.aif", KORVAN_CHECKSUM_ENFORCED},
                                           NameCase{"image", KORVAN_CHECKSUM_ENFORCED},
                                           NameCase{"image.", KORVAN_CHECKSUM_ENFORCED},
                                           NameCase{"", KORVAN_CHECKSUM_ENFORCED}));

TEST(ImageKind, NullNameIsEnforced) { EXPECT_EQ(GetFileChecksumType(nullptr), KORVAN_CHECKSUM_ENFORCED); }

// A file of 628 bytes whose word at 624 is `word`.
std::vector<uint8_t> withFamilyWord(uint32_t word) {
    // The word takes the last four of the 628 bytes, so this is the shortest file that still holds
    // it. The 0xEE filler matches no expected family, which exposes a read at a wrong offset.
    std::vector<uint8_t> bytes(KORVAN_AIF_FAMILY_OFFSET + 4, 0xEE);
    putLittleEndianWord(bytes, KORVAN_AIF_FAMILY_OFFSET, word);
    return bytes;
}

struct FamilyCase {
    uint32_t word;
    uint32_t family;
};

class AbsImageFamily : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(AbsImageFamily, MapsTheSelectorOfTheWordAt624) {
    HostEndian endian;
    auto file = streamOf(withFamilyWord(GetParam().word));
    EXPECT_EQ(GetAbsImageType(file.get()), GetParam().family);
    // Unlike GetImageType, this call does not put the position back: the stream is left just
    // behind the word, at 624 + 4 = 628.
    EXPECT_EQ(std::ftell(file.get()), KORVAN_AIF_FAMILY_OFFSET + 4);
}

// The selector is the byte in bits 16 to 23. 0xFF20FFFF gives 0x20 whatever surrounds it, while
// 0x00215A5A gives 0x21, which matches no family. A word without a known selector comes back
// whole, not as an error code, so callers have to compare the result with the families they know.
INSTANTIATE_TEST_SUITE_P(ImageKind, AbsImageFamily,
                         ::testing::Values(FamilyCase{0x00005A5Au, KORVAN_FAMILY_1AE5},
                                           FamilyCase{0x00105A5Au, KORVAN_FAMILY_F700},
                                           FamilyCase{0xFF20FFFFu, KORVAN_FAMILY_F800},
                                           FamilyCase{0x00305A5Au, KORVAN_FAMILY_F085},
                                           FamilyCase{0x00405A5Au, KORVAN_FAMILY_F900},
                                           FamilyCase{0x00505A5Au, KORVAN_FAMILY_F095},
                                           FamilyCase{0x00605A5Au, 0x00605A5Au},
                                           FamilyCase{0x00215A5Au, 0x00215A5Au}));

TEST(ImageKind, FileEndingBeforeTheFamilyWordIsShorter) {
    HostEndian endian;
    // Size 624 ends just where the word would start, and 627 lacks only its last byte. Both count
    // as shorter, so a partly read word is never used.
    for (std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{624}, std::size_t{627}}) {
        auto file = streamOf(std::vector<uint8_t>(size, 0));
        EXPECT_EQ(GetAbsImageType(file.get()), KORVAN_ERR_IMAGE_SHORTER) << size << " bytes";
    }
}

// A file that cannot be read is a read failure, not a short image: this
// process's own memory file answers every read at its start with EIO.
TEST(ImageKind, AReadErrorIsAReadFailure) {
    HostEndian endian;
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen("/proc/self/mem", "rb"), std::fclose);
    if (!file)
        GTEST_SKIP() << "/proc/self/mem cannot be opened here";
    EXPECT_EQ(GetAbsImageType(file.get()), KORVAN_ERR_IMAGE_READ);
}

} // namespace
} // namespace korvan::test

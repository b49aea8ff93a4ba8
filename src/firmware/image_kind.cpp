// What an image file is: absolute or relative, which checksum kind its name
// asks for, and which adapter family an absolute image is for.
#include <array>
#include <cstring>
#include <string_view>

#include "firmware/image_file.h"

using namespace korvan::firmware;

namespace {

constexpr std::array<std::string_view, 2> kAifExtensions = {"aif", "AIF"};

// The adapter family by the selector in bits 23-16 of the word at 624.
struct FamilySelector {
    uint8_t selector;
    uint32_t family;
};
constexpr std::array kFamilySelectors{
    FamilySelector{0x00, KORVAN_FAMILY_1AE5}, FamilySelector{0x10, KORVAN_FAMILY_F700},
    FamilySelector{0x20, KORVAN_FAMILY_F800}, FamilySelector{0x30, KORVAN_FAMILY_F085},
    FamilySelector{0x40, KORVAN_FAMILY_F900}, FamilySelector{0x50, KORVAN_FAMILY_F095},
};

} // namespace

extern "C" {

uint32_t GetImageType(FILE *file) {
    if (!file)
        return KORVAN_ERR_IMAGE_READ;
    // The caller's position is saved here and put back after the first word is read. When that
    // read fails the function returns early and the stream stays where the read stopped.
    long position = std::ftell(file);
    std::rewind(file);
    std::array<uint32_t, 1> word{};
    if (readWords(file, word) != ReadResult::Ok)
        return KORVAN_ERR_IMAGE_READ;
    uint32_t kind = word[0] == KORVAN_AIF_MARK ? KORVAN_IMAGE_ABSOLUTE : KORVAN_IMAGE_RELATIVE;
    if (position < 0 || std::fseek(file, position, SEEK_SET) != 0)
        return KORVAN_ERR_IMAGE_READ;
    return kind;
}

uint32_t GetFileChecksumType(const char *name) {
    const char *dot = name ? std::strchr(name, '.') : nullptr;
    if (!dot)
        return KORVAN_CHECKSUM_ENFORCED;
    std::string_view rest(dot + 1);
    // The match is exact, so image.aif and image.AIF give the AIF kind, while image.Aif or a name
    // without a dot is enforced.
    for (std::string_view aif : kAifExtensions)
        if (rest == aif)
            return KORVAN_CHECKSUM_AIF;
    return KORVAN_CHECKSUM_ENFORCED;
}

uint32_t GetAbsImageType(FILE *file) {
    // A null file fails in seekTo and so returns the read error. Unlike GetImageType, this leaves
    // the stream moved, so callers must seek before reading on.
    if (!seekTo(file, KORVAN_AIF_FAMILY_OFFSET))
        return KORVAN_ERR_IMAGE_READ;
    std::array<uint32_t, 1> word{};
    switch (readWords(file, word)) {
    case ReadResult::Ok:
        break;
    case ReadResult::EndOfFile:
        return KORVAN_ERR_IMAGE_SHORTER;
    case ReadResult::Error:
        return KORVAN_ERR_IMAGE_READ;
    }
    // The cast drops bits 31-24: 0x12300000 shifts to 0x1230, is cut to 0x30 and selects
    // KORVAN_FAMILY_F085.
    auto selector = static_cast<uint8_t>(word[0] >> 16);
    for (const FamilySelector &s : kFamilySelectors)
        if (s.selector == selector)
            return s.family;
    // An unlisted selector such as 0x60 returns the whole word unchanged, so the result need not
    // be one of the family codes.
    return word[0];
}

} // extern "C"

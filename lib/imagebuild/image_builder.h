// Builds image files byte for byte: relative images (a 48-byte header, a
// program that points at its description text, both checksums made zero)
// and absolute AIF images (header, image data with a family word and a
// chain of embedded relative images, the trailer). Each rule can be broken
// on purpose. Files hold 32-bit little-endian words whatever the host.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvan::imagebuild {

using Bytes = std::vector<uint8_t>;

// A request the builder cannot lay out (too short for its program, a family
// word inside the embedded images, ...).
struct BuildError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

inline constexpr uint32_t kHeaderSize = 48;
inline constexpr uint32_t kAifHeaderSize = 128;
inline constexpr uint32_t kAifMark = 0xE1A00000u;
inline constexpr uint32_t kEmbeddedBase = 0x20000u;
inline constexpr uint32_t kFamilyWordOffset = 624;
inline constexpr uint32_t kChainEnd = 0xFFFFFFFFu;
inline constexpr uint32_t kDefaultLinkAddress = 0x00010000u; // in the RAM a simulated adapter loads it to
inline constexpr uint32_t kBootBiosType = 3;
inline constexpr uint32_t kTestProgramType = 0;
// Where the program's first words keep the address of its text: word 1 for
// a test program, word 2 for every other type.
inline constexpr uint32_t kTextPointerWordOfTestProgram = 1;
inline constexpr uint32_t kTextPointerWord = 2;
inline constexpr uint32_t kTextOffset = 16;   // from the start of the program
inline constexpr uint32_t kTextWindow = 24;   // bytes a reader takes of the text

// Trailer bytes after the image data, by checksum kind (1: enforced, 2: aif).
inline constexpr uint32_t kTrailerEnforced = 132;
inline constexpr uint32_t kTrailerAif = 128;

struct RelativeImage {
    uint32_t programId = 0;
    uint32_t secondWord = 0;
    std::string description; // stored with a NUL after it
    uint32_t length = 0;     // total bytes, header included; 0: the smallest that holds the program
    uint32_t linkAddress = kDefaultLinkAddress;
    uint32_t textPointerTag = 0; // low bits set in the text pointer (readers clear them)
    // Rules broken on purpose.
    bool badHeaderChecksum = false;
    bool badFileChecksum = false;
    std::optional<uint32_t> lengthWord; // what the header claims instead of the length
    int64_t fileLengthDelta = 0;        // bytes beyond (negative: short of) the length
};

// The smallest length that holds the image's program and text.
uint32_t minimumLength(const RelativeImage &image);
Bytes buildRelative(const RelativeImage &image);

struct AbsoluteImage {
    uint32_t base = 0; // 0 or 0x20000 (any other value to test its refusal)
    // RO + RW bytes; 0: the smallest that holds the family word and the
    // embedded images. rwSize of them count as read-write.
    uint32_t dataSize = 0;
    uint32_t rwSize = 0;
    std::optional<uint32_t> family;     // adapter family code, stored as its selector
    std::optional<uint32_t> familyWord; // the raw word at offset 624 (wins over family)
    std::vector<RelativeImage> embedded;
    uint32_t checksumKind = 1;
    bool badFileChecksum = false;
    int64_t fileLengthDelta = 0;
};

// Where the embedded chain starts in the file for this base and data size.
std::optional<uint32_t> chainStart(uint32_t base, uint32_t dataSize);
Bytes buildAbsolute(const AbsoluteImage &image);

// The selector byte of an adapter family code, if the family has one.
std::optional<uint8_t> familySelector(uint32_t family);

// The checksum of little-endian file words (0 when valid), for checks.
uint32_t fileChecksum(std::span<const uint8_t> bytes, std::size_t firstWord, std::size_t wordCount);

} // namespace korvan::imagebuild

#include "image_builder.h"

#include <algorithm>
#include <array>

namespace korvan::imagebuild {

namespace {

constexpr uint32_t kWordSize = 4;
constexpr uint32_t kProgramEntry = 0xEAFFFFFEu; // a branch to itself
constexpr uint32_t kCheckedFirst = 1;           // the header checksum covers words 1-11
constexpr uint32_t kCheckedLast = 11;
constexpr uint32_t kLinkAddressWord = 7;
constexpr uint32_t kSeed = 0xAAAAAAAAu; // 0x55555555 rotated right by one
constexpr uint32_t kBrokenBit = 0x00000001u;
constexpr uint8_t kErased = 0xFF;
constexpr uint32_t kFamilyFiller = 0x00005A5Au;
constexpr uint32_t kRoWord = 5, kRwWord = 6, kBaseWord = 10;

struct Selector {
    uint32_t family;
    uint8_t selector;
};
constexpr std::array kSelectors{Selector{0x1AE5, 0x00}, Selector{0xF700, 0x10}, Selector{0xF800, 0x20},
                                Selector{0xF085, 0x30}, Selector{0xF900, 0x40}, Selector{0xF095, 0x50}};

constexpr uint32_t rotateLeft(uint32_t v) { return v << 1 | v >> 31; }
constexpr uint32_t roundUp4(uint64_t n) { return static_cast<uint32_t>((n + 3) / 4 * 4); }

uint32_t wordAt(std::span<const uint8_t> b, std::size_t offset) {
    return uint32_t{b[offset]} | uint32_t{b[offset + 1]} << 8 | uint32_t{b[offset + 2]} << 16 |
           uint32_t{b[offset + 3]} << 24;
}

void putWord(Bytes &b, std::size_t offset, uint32_t value) {
    for (uint32_t i = 0; i < kWordSize; ++i)
        b[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The running value over words [first, first + count) of the file.
uint32_t running(std::span<const uint8_t> b, std::size_t first, std::size_t count) {
    uint32_t v = kSeed;
    for (std::size_t i = first; i < first + count; ++i)
        v = rotateLeft(v) ^ wordAt(b, i * kWordSize);
    return v;
}

// Sets word `last` so that the checksum of words first..last is zero.
void makeChecksumZero(Bytes &b, std::size_t first, std::size_t last) {
    putWord(b, last * kWordSize, rotateLeft(running(b, first, last - first)));
}

void breakWord(Bytes &b, std::size_t word) { putWord(b, word * kWordSize, wordAt(b, word * kWordSize) ^ kBrokenBit); }

void resize(Bytes &b, int64_t delta, uint8_t filler) {
    int64_t size = static_cast<int64_t>(b.size()) + delta;
    b.resize(static_cast<std::size_t>(std::max<int64_t>(size, 0)), filler);
}

uint32_t textArea(const RelativeImage &image) {
    return std::max(kTextWindow, roundUp4(image.description.size() + 1));
}

uint32_t programType(uint32_t programId) { return programId >> 24; }

} // namespace

uint32_t fileChecksum(std::span<const uint8_t> bytes, std::size_t firstWord, std::size_t wordCount) {
    return rotateLeft(running(bytes, firstWord, wordCount));
}

std::optional<uint8_t> familySelector(uint32_t family) {
    for (const Selector &s : kSelectors)
        if (s.family == family)
            return s.selector;
    return std::nullopt;
}

uint32_t minimumLength(const RelativeImage &image) {
    return kHeaderSize + kTextOffset + textArea(image) + kWordSize; // and the checksum word
}

Bytes buildRelative(const RelativeImage &image) {
    uint32_t length = image.length ? image.length : minimumLength(image);
    if (length < minimumLength(image))
        throw BuildError("an image of " + std::to_string(length) + " bytes cannot hold its program; it needs " +
                         std::to_string(minimumLength(image)));
    Bytes b(length);
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(i * 7 + 0x5B); // filler the program does not use
    std::fill(b.begin(), b.begin() + kHeaderSize + kTextOffset + textArea(image), uint8_t{0});

    putWord(b, 0, image.lengthWord.value_or(length));
    putWord(b, 1 * kWordSize, image.programId);
    putWord(b, 2 * kWordSize, image.secondWord);
    putWord(b, kLinkAddressWord * kWordSize, image.linkAddress);

    uint32_t pointerWord =
        programType(image.programId) == kTestProgramType ? kTextPointerWordOfTestProgram : kTextPointerWord;
    putWord(b, kHeaderSize, kProgramEntry);
    putWord(b, kHeaderSize + pointerWord * kWordSize, (image.linkAddress + kTextOffset) | image.textPointerTag);

    // Boot firmware keeps its text with the bytes of each word reversed.
    std::size_t text = kHeaderSize + kTextOffset;
    std::copy(image.description.begin(), image.description.end(), b.begin() + static_cast<std::ptrdiff_t>(text));
    if (programType(image.programId) == kBootBiosType)
        for (std::size_t w = text; w < text + textArea(image); w += kWordSize)
            std::reverse(b.begin() + static_cast<std::ptrdiff_t>(w), b.begin() + static_cast<std::ptrdiff_t>(w + 4));

    makeChecksumZero(b, kCheckedFirst, kCheckedLast);
    if (image.badHeaderChecksum)
        breakWord(b, kCheckedLast);
    std::size_t lastWord = length / kWordSize - 1;
    makeChecksumZero(b, 0, lastWord);
    if (image.badFileChecksum)
        breakWord(b, lastWord);
    resize(b, image.fileLengthDelta, 0);
    return b;
}

std::optional<uint32_t> chainStart(uint32_t base, uint32_t dataSize) {
    if (base == kEmbeddedBase)
        return kAifHeaderSize;
    if (base == 0 && dataSize <= kEmbeddedBase)
        return std::nullopt;
    return kEmbeddedBase + kAifHeaderSize;
}

Bytes buildAbsolute(const AbsoluteImage &image) {
    if (image.checksumKind != 1 && image.checksumKind != 2)
        throw BuildError("the checksum kind is 1 (enforced) or 2 (aif)");
    Bytes chain;
    for (const RelativeImage &embedded : image.embedded) {
        Bytes one = buildRelative(embedded);
        chain.insert(chain.end(), one.begin(), one.end());
    }
    if (!image.embedded.empty())
        chain.resize(chain.size() + kWordSize, kErased); // the erased word that ends the chain

    std::optional<uint32_t> familyWord = image.familyWord;
    if (!familyWord && image.family) {
        auto selector = familySelector(*image.family);
        if (!selector)
            throw BuildError("no family selector for family " + std::to_string(*image.family));
        familyWord = uint32_t{*selector} << 16 | kFamilyFiller;
    }

    // The smallest data that holds the chain (where the base puts it) and
    // the family word.
    uint64_t needed = familyWord ? kFamilyWordOffset + kWordSize - kAifHeaderSize : 0;
    if (!chain.empty()) {
        uint64_t chainData = image.base == kEmbeddedBase ? 0 : kEmbeddedBase;
        needed = std::max<uint64_t>(needed, chainData + chain.size());
    }
    uint32_t dataSize = image.dataSize ? image.dataSize : std::max<uint32_t>(roundUp4(needed), 512);
    std::optional<uint32_t> start = chainStart(image.base, dataSize);
    if (!chain.empty() && (!start || *start + chain.size() > uint64_t{kAifHeaderSize} + dataSize))
        throw BuildError("the image data cannot hold the embedded images at the base's chain offset");

    uint32_t trailer = image.checksumKind == 1 ? kTrailerEnforced : kTrailerAif;
    Bytes b(uint64_t{kAifHeaderSize} + dataSize + trailer, kErased);
    std::fill(b.begin(), b.begin() + kAifHeaderSize, uint8_t{0});
    std::fill(b.end() - trailer, b.end(), uint8_t{0});
    uint32_t rw = std::min(image.rwSize, dataSize);
    putWord(b, 0, kAifMark);
    putWord(b, kRoWord * kWordSize, dataSize - rw);
    putWord(b, kRwWord * kWordSize, rw);
    putWord(b, kBaseWord * kWordSize, image.base);
    if (!chain.empty())
        std::copy(chain.begin(), chain.end(), b.begin() + *start);
    if (familyWord) {
        bool inChain = !chain.empty() && kFamilyWordOffset + kWordSize > *start && kFamilyWordOffset < *start + chain.size();
        if (inChain || kFamilyWordOffset + kWordSize > b.size())
            throw BuildError("the family word at offset 624 falls outside the file or inside the embedded images");
        putWord(b, kFamilyWordOffset, *familyWord);
    }
    std::size_t lastWord = b.size() / kWordSize - 1;
    makeChecksumZero(b, 0, lastWord);
    if (image.badFileChecksum)
        breakWord(b, lastWord);
    resize(b, image.fileLengthDelta, 0);
    return b;
}

} // namespace korvan::imagebuild

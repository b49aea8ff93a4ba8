/*
 * Turns image file bytes into host words and finds the relative images embedded in an absolute
 * one. Header reads go byte by byte through one byte-order rule, and the chain walk builds on the
 * seek and the header read, adding each image's length to its offset to find the next. The host
 * byte-order setting and the shared image buffer are globals, so the order must be set before
 * words are read.
 */
#include "firmware/image_file.h"

#include "platform/regular_file.h"
#include "platform/root_path.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace korvan::firmware {

namespace {

constexpr uint64_t kMaxOffset = LONG_MAX;
constexpr uint64_t kAfterAifHeader = KORVAN_AIF_HEADER_SIZE;
constexpr uint64_t kAfterEmbeddedSpan = uint64_t{KORVAN_AIF_EMBEDDED_BASE} + KORVAN_AIF_HEADER_SIZE;

} // namespace

uint32_t hostWord(std::span<const uint8_t, kWordSize> bytes) {
    std::array<uint8_t, kWordSize> placed{};
    // With gHostEndian 0, bytes 12 34 56 78 are placed as 78 56 34 12, which a little-endian host
    // loads as 0x12345678.
    for (std::size_t i = 0; i < kWordSize; ++i)
        placed[i] = gHostEndian == 0 ? bytes[kWordSize - 1 - i] : bytes[i];
    uint32_t word = 0;
    std::memcpy(&word, placed.data(), sizeof word);
    return word;
}

void placeWords(std::span<uint32_t> words) {
    if (gHostEndian != 0)
        return; // file order is memory order
    for (uint32_t &w : words)
        w = __builtin_bswap32(w);
}

ReadResult readWords(std::FILE *file, std::span<uint32_t> words) {
    if (!file)
        return ReadResult::Error;
    for (uint32_t &word : words) {
        std::array<uint8_t, kWordSize> bytes{};
        for (uint8_t &b : bytes) {
            int c = std::fgetc(file);
            // Words completed before the end stay stored: a 6-byte file read as two words fills
            // the first, leaves the second alone and gives EndOfFile.
            if (c == EOF)
                return std::feof(file) ? ReadResult::EndOfFile : ReadResult::Error;
            b = static_cast<uint8_t>(c);
        }
        word = hostWord(bytes);
    }
    return ReadResult::Ok;
}

ReadResult readRelativeHeader(std::FILE *file, RelativeImageHeader &header) { return readWords(file, header.words); }

ReadResult readAifHeader(std::FILE *file, AifHeader &header) { return readWords(file, header.words); }

bool seekTo(std::FILE *file, uint64_t offset) {
    // The range test comes before the cast because fseek takes a long, which may be narrower than
    // the offset.
    return file && offset <= kMaxOffset && std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
}

std::optional<uint64_t> embeddedChainStart(const AifHeader &header) {
    uint32_t base = header.words[KORVAN_AIF_BASE_WORD];
    if (base == KORVAN_AIF_EMBEDDED_BASE)
        return kAfterAifHeader;
    // Exactly 0x20000 bytes of data also means no chain; the 64-bit sum keeps two large sizes from
    // wrapping to a small one.
    if (base == 0 && imageDataSize(header) <= KORVAN_AIF_EMBEDDED_BASE)
        return std::nullopt;
    return kAfterEmbeddedSpan;
}

void walkEmbeddedChain(std::FILE *file, const AifHeader &header,
                       const std::function<void(uint64_t, const RelativeImageHeader &)> &each) {
    std::optional<uint64_t> start = embeddedChainStart(header);
    if (!start)
        return;
    // No image reaches past the largest image file.
    for (uint64_t offset = *start; offset < KORVAN_IMAGE_FILE_MAX_SIZE && seekTo(file, offset);) {
        RelativeImageHeader image{};
        if (readRelativeHeader(file, image) != ReadResult::Ok)
            return;
        uint32_t length = image.words[KORVAN_IMAGE_LENGTH_WORD];
        if (length == KORVAN_IMAGE_CHAIN_END)
            return;
        // The callback may move the stream, since the next step seeks to an absolute offset. An
        // image of length 0 is still reported once before the walk ends.
        each(offset, image);
        if (length == 0)
            return; // the next image would be this one again
        offset += length;
    }
}

std::FILE *openImageFile(const char *name, uint32_t &failure) {
    std::FILE *file = name ? openRegularStream(rootedPath(name).c_str()) : nullptr;
    // A null name skips errno, which could hold a value from an earlier call. On success the
    // failure code is left unwritten.
    if (!file)
        failure = name && errno == EISDIR ? KORVAN_ERR_IMAGE_READ : KORVAN_ERR_OPEN_FILE;
    return file;
}

void releaseFileBuffer() {
    std::free(filebuf);
    // Clearing the pointer makes a repeated release harmless, as free accepts null.
    filebuf = nullptr;
}

} // namespace korvan::firmware

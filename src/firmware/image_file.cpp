#include "firmware/image_file.h"

#include <array>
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
    for (std::size_t i = 0; i < kWordSize; ++i)
        placed[i] = gHostEndian == 0 ? bytes[kWordSize - 1 - i] : bytes[i];
    uint32_t word = 0;
    std::memcpy(&word, placed.data(), sizeof word);
    return word;
}

ReadResult readWords(std::FILE *file, std::span<uint32_t> words) {
    if (!file)
        return ReadResult::Error;
    for (uint32_t &word : words) {
        std::array<uint8_t, kWordSize> bytes{};
        for (uint8_t &b : bytes) {
            int c = std::fgetc(file);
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
    return file && offset <= kMaxOffset && std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
}

std::optional<uint64_t> embeddedChainStart(const AifHeader &header) {
    uint32_t base = header.words[KORVAN_AIF_BASE_WORD];
    if (base == KORVAN_AIF_EMBEDDED_BASE)
        return kAfterAifHeader;
    if (base == 0 && imageDataSize(header) <= KORVAN_AIF_EMBEDDED_BASE)
        return std::nullopt;
    return kAfterEmbeddedSpan;
}

void walkEmbeddedChain(std::FILE *file, const AifHeader &header,
                       const std::function<void(uint64_t, const RelativeImageHeader &)> &each) {
    std::optional<uint64_t> start = embeddedChainStart(header);
    if (!start)
        return;
    for (uint64_t offset = *start; seekTo(file, offset);) {
        RelativeImageHeader image{};
        if (readRelativeHeader(file, image) != ReadResult::Ok)
            return;
        uint32_t length = image.words[KORVAN_IMAGE_LENGTH_WORD];
        if (length == KORVAN_IMAGE_CHAIN_END)
            return;
        each(offset, image);
        if (length == 0)
            return; // the next image would be this one again
        offset += length;
    }
}

void releaseFileBuffer() {
    std::free(filebuf);
    filebuf = nullptr;
}

} // namespace korvan::firmware

// The header checksum over words in memory and the whole-file checksum that
// fills the image buffer.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>

#include "firmware/image_file.h"

using namespace korvan::firmware;

namespace {

// Words read per fread; the buffer grows towards the requested size as the
// file delivers, so a length word larger than the file never allocates
// memory the file cannot fill.
constexpr std::size_t kChunkWords = 16384;
constexpr std::size_t kFirstCapacityWords = 65536;

uint32_t fail(uint32_t code) {
    releaseFileBuffer();
    return code;
}

bool grow(std::size_t &capacity, std::size_t needed, std::size_t limit) {
    if (needed <= capacity)
        return true;
    std::size_t next = std::min(limit, std::max(needed, capacity ? capacity * 2 : kFirstCapacityWords));
    void *bigger = std::realloc(filebuf, next * kWordSize);
    if (!bigger)
        return false;
    filebuf = static_cast<unsigned char *>(bigger);
    capacity = next;
    return true;
}

} // namespace

extern "C" {

uint32_t ValidateChecksum(const uint32_t *first, const uint32_t *last) {
    Checksum checksum;
    if (first && last && last >= first)
        checksum.add(std::span(first, static_cast<std::size_t>(last - first) + 1));
    return checksum.result();
}

uint32_t ValidateFileChecksum(FILE *file, uint32_t lastIndex, int release) {
    // The word count in 32-bit arithmetic, as callers compute their last
    // index: a last index of 0xFFFFFFFF asks for no words.
    const std::size_t count = static_cast<uint32_t>(lastIndex + 1);
    filebuf = nullptr; // the previous buffer belongs to whoever kept it
    if (!file)
        return fail(KORVAN_ERR_IMAGE_SHORT_READ);
    std::rewind(file);
    std::size_t capacity = 0;
    if (!grow(capacity, std::min(count, kFirstCapacityWords), count))
        return fail(KORVAN_ERR_IMAGE_NO_MEMORY);
    Checksum checksum;
    std::array<uint8_t, kChunkWords * kWordSize> chunk;
    for (std::size_t done = 0; done < count;) {
        std::size_t want = std::min(kChunkWords, count - done);
        if (!grow(capacity, done + want, count))
            return fail(KORVAN_ERR_IMAGE_NO_MEMORY);
        if (std::fread(chunk.data(), kWordSize, want, file) != want)
            return fail(KORVAN_ERR_IMAGE_SHORT_READ);
        auto *words = reinterpret_cast<uint32_t *>(filebuf) + done;
        for (std::size_t i = 0; i < want; ++i) {
            words[i] = hostWord(std::span<const uint8_t, kWordSize>(chunk.data() + i * kWordSize, kWordSize));
            checksum.add(words[i]);
        }
        done += want;
    }
    if (checksum.result() == 0)
        return KORVAN_DIAG_OK;
    if (release)
        releaseFileBuffer();
    return KORVAN_ERR_CHECKSUM;
}

} // extern "C"

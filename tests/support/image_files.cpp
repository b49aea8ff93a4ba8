/*
 * Turns bytes and words into streams and little-endian buffers for tests, and frees the shared
 * filebuf.
 */
#include "support/image_files.h"

#include <cstdlib>

namespace korvan::test {

FilePtr streamOf(std::span<const uint8_t> bytes) {
    FilePtr file(std::tmpfile());
    // When tmpfile() fails, the caller gets a null pointer.
    if (file) {
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), file.get());
        // Switches from writing to reading at offset 0; C requires a reposition or flush between
        // the two.
        std::rewind(file.get());
    }
    return file;
}

std::vector<uint8_t> littleEndianBytes(std::span<const uint32_t> words) {
    std::vector<uint8_t> bytes(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i)
        putLittleEndianWord(bytes, i * 4, words[i]);
    return bytes;
}

uint32_t littleEndianWord(std::span<const uint8_t> b, std::size_t offset) {
    // Bytes 78 56 34 12 give 0x12345678; widening first keeps the shift by 24 out of int's sign
    // bit.
    return uint32_t{b[offset]} | uint32_t{b[offset + 1]} << 8 | uint32_t{b[offset + 2]} << 16 |
           uint32_t{b[offset + 3]} << 24;
}

void putLittleEndianWord(std::vector<uint8_t> &bytes, std::size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

FileBufferGuard::~FileBufferGuard() {
    std::free(filebuf);
    filebuf = nullptr;
}

} // namespace korvan::test

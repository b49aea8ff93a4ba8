/*
 * Judges a firmware image by its length word, its header checksum and its file checksum, in that
 * order, and returns the first failure found.
 */
#include "boot/image_check.h"

#include "flash/flash.h"
#include "image_builder.h"

namespace pqdsim {

namespace {

constexpr uint32_t kWordSize = 4;
constexpr std::size_t kCheckedFirst = 1, kCheckedWords = 11; // the header checksum: words 1 to 11

uint32_t littleEndianWord(std::span<const uint8_t> bytes, std::size_t offset) {
    return uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 | uint32_t{bytes[offset + 2]} << 16 |
           uint32_t{bytes[offset + 3]} << 24;
}

} // namespace

ImageCheck checkImage(std::span<const uint8_t> image) {
    // The size is tested first so that the length word can be read at all; that word must then
    // equal the number of bytes given, neither more nor less.
    if (image.size() < kImageHeaderSize || littleEndianWord(image, 0) != image.size())
        return ImageCheck::BadHeader;
    if (korvan::imagebuild::fileChecksum(image, kCheckedFirst, kCheckedWords) != 0)
        return ImageCheck::BadHeader;
    if (korvan::imagebuild::fileChecksum(image, 0, image.size() / kWordSize) != 0)
        return ImageCheck::BadChecksum;
    return ImageCheck::Whole;
}

} // namespace pqdsim

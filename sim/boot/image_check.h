// The firmware's check of a relative image as it lies in flash, made before
// the image joins the chain (the download command) and before the image is
// started (the boot): its header words 1 to 11 check to zero, its length
// word holds a whole header, and the file checksum over its length in
// words is zero.
#pragma once

#include <cstdint>
#include <span>

namespace pqdsim {

enum class ImageCheck {
    Whole,
    BadHeader,   // a length shorter than a header, or the header checksum is not zero
    BadChecksum, // the file checksum is not zero
};

ImageCheck checkImage(std::span<const uint8_t> image);

} // namespace pqdsim

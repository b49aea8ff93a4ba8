#include "flash/flash_device.h"

#include <algorithm>

namespace pqdsim {

FlashDevice::FlashDevice(uint32_t size)
    : bytes_((uint64_t{size} + kSectorSize - 1) / kSectorSize * kSectorSize, kErased) {}

bool FlashDevice::read(uint32_t offset, std::span<uint8_t> out) const {
    if (!inside(offset, out.size()))
        return false;
    std::copy_n(bytes_.begin() + offset, out.size(), out.begin());
    return true;
}

uint32_t FlashDevice::word(uint32_t offset) const {
    if (!inside(offset, 4))
        return 0xFFFFFFFFu;
    const uint8_t *p = bytes_.data() + offset;
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool FlashDevice::erased(uint32_t offset, uint32_t size) const {
    return inside(offset, size) &&
           std::all_of(bytes_.begin() + offset, bytes_.begin() + offset + size, [](uint8_t b) { return b == kErased; });
}

FlashDevice::Result FlashDevice::eraseSector(uint32_t address) {
    if (address % kSectorSize)
        return Result::Misaligned;
    if (!inside(address, kSectorSize))
        return Result::OutOfRange;
    std::fill_n(bytes_.begin() + address, kSectorSize, kErased);
    return Result::Ok;
}

FlashDevice::Result FlashDevice::program(uint32_t offset, std::span<const uint8_t> data) {
    if (!inside(offset, data.size()))
        return Result::OutOfRange;
    auto target = bytes_.begin() + offset;
    for (std::size_t i = 0; i < data.size(); ++i)
        if ((target[i] & data[i]) != data[i])
            return Result::NotErased;
    for (std::size_t i = 0; i < data.size(); ++i)
        target[i] &= data[i];
    return Result::Ok;
}

} // namespace pqdsim

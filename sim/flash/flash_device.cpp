/*
 * Keeps the flash contents as sparse pages in which an absent page reads as erased, so a fresh
 * device holds no pages. Range checks come before any page is touched, and a failed call leaves
 * the contents as they were. Erasing works on whole sectors, while programming ANDs new bytes into
 * pages and reports each page it alters.
 */
#include "flash/flash_device.h"

#include <algorithm>
#include <array>

namespace pqdsim {

// Rounds up in 64 bits so the sum can't wrap: 0x10001 becomes 0x20000, and 0 stays 0.
FlashDevice::FlashDevice(uint32_t size)
    : size_(static_cast<uint32_t>((uint64_t{size} + kSectorSize - 1) / kSectorSize * kSectorSize)),
      pages_(kPageSize, kErased) {}

bool FlashDevice::read(uint32_t offset, std::span<uint8_t> out) const {
    if (!inside(offset, out.size()))
        return false;
    pages_.read(offset, out);
    return true;
}

std::vector<uint8_t> FlashDevice::copy(uint32_t offset, uint32_t size) const {
    std::vector<uint8_t> out(size, kErased);
    uint64_t end = std::min<uint64_t>(uint64_t{offset} + size, size_);
    // Only the part inside the flash is read; the rest keeps the 0xFF fill.
    if (offset < end)
        pages_.read(offset, std::span(out).first(static_cast<std::size_t>(end - offset)));
    return out;
}

uint32_t FlashDevice::word(uint32_t offset) const {
    if (!inside(offset, 4))
        return 0xFFFFFFFFu;
    std::array<uint8_t, 4> p{};
    pages_.read(offset, p);
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool FlashDevice::erased(uint32_t offset, uint32_t size) const {
    if (!inside(offset, size))
        return false;
    for (uint64_t at = offset; at < uint64_t{offset} + size;) {
        uint32_t number = static_cast<uint32_t>(at / kPageSize);
        // Stops at the page boundary: 100 bytes from 1000 are checked as 1000 to 1023, then 1024
        // to 1099.
        uint64_t end = std::min<uint64_t>(uint64_t{offset} + size, (uint64_t{number} + 1) * kPageSize);
        if (const auto *page = pages_.find(number))
            if (!std::all_of(page->begin() + static_cast<std::ptrdiff_t>(at % kPageSize),
                             page->begin() + static_cast<std::ptrdiff_t>(at % kPageSize + (end - at)),
                             [](uint8_t b) { return b == kErased; }))
                return false;
        at = end;
    }
    return true;
}

FlashDevice::Result FlashDevice::eraseSector(uint32_t address) {
    if (address % kSectorSize)
        return Result::Misaligned;
    if (!inside(address, kSectorSize))
        return Result::OutOfRange;
    pages_.blankRange(address / kPageSize, (address + kSectorSize) / kPageSize);
    return Result::Ok;
}

FlashDevice::Result FlashDevice::program(uint32_t offset, std::span<const uint8_t> data) {
    if (!inside(offset, data.size()))
        return Result::OutOfRange;
    // The whole block is checked before any byte changes, which makes a refusal all-or-nothing.
    // Old 0xF0 with new 0x0F gives 0x00, not 0x0F, so it is refused; a new 0x00 always passes.
    for (std::size_t i = 0; i < data.size(); ++i)
        if ((byte(offset + static_cast<uint32_t>(i)) & data[i]) != data[i])
            return Result::NotErased;
    for (std::size_t i = 0; i < data.size();) {
        uint32_t at = offset + static_cast<uint32_t>(i);
        std::size_t n = std::min<std::size_t>(kPageSize - at % kPageSize, data.size() - i);
        auto chunk = data.subspan(i, n);
        // ANDing with 0xFF changes nothing, so an all-0xFF chunk neither creates a page nor
        // reports one.
        if (std::any_of(chunk.begin(), chunk.end(), [](uint8_t b) { return b != kErased; })) {
            auto &page = pages_.page(at / kPageSize);
            for (std::size_t k = 0; k < n; ++k)
                page[at % kPageSize + k] &= chunk[k];
            pages_.touched(at / kPageSize);
        }
        i += n;
    }
    return Result::Ok;
}

bool FlashDevice::restorePage(uint32_t number, std::vector<uint8_t> bytes) {
    // The size is a multiple of the page size, so a page that starts inside also ends inside.
    return uint64_t{number} * kPageSize < size_ && pages_.restore(number, std::move(bytes));
}

} // namespace pqdsim

#include "flash/flash_device.h"

#include <algorithm>
#include <array>

namespace pqdsim {

FlashDevice::FlashDevice(uint32_t size)
    : size_(static_cast<uint32_t>((uint64_t{size} + kSectorSize - 1) / kSectorSize * kSectorSize)) {}

void FlashDevice::changed(uint32_t page) const {
    if (written_)
        written_(page);
}

uint8_t FlashDevice::byte(uint32_t offset) const {
    auto found = pages_.find(offset / kPageSize);
    return found == pages_.end() ? kErased : found->second[offset % kPageSize];
}

bool FlashDevice::read(uint32_t offset, std::span<uint8_t> out) const {
    if (!inside(offset, out.size()))
        return false;
    std::size_t done = 0;
    while (done < out.size()) {
        uint32_t at = offset + static_cast<uint32_t>(done);
        std::size_t n = std::min<std::size_t>(kPageSize - at % kPageSize, out.size() - done);
        auto found = pages_.find(at / kPageSize);
        if (found == pages_.end())
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(done), n, kErased);
        else
            std::copy_n(found->second.begin() + at % kPageSize, n, out.begin() + static_cast<std::ptrdiff_t>(done));
        done += n;
    }
    return true;
}

std::vector<uint8_t> FlashDevice::copy(uint32_t offset, uint32_t size) const {
    std::vector<uint8_t> out(size, kErased);
    uint64_t end = std::min<uint64_t>(uint64_t{offset} + size, size_);
    if (offset < end)
        read(offset, std::span(out).first(static_cast<std::size_t>(end - offset)));
    return out;
}

uint32_t FlashDevice::word(uint32_t offset) const {
    if (!inside(offset, 4))
        return 0xFFFFFFFFu;
    std::array<uint8_t, 4> p{};
    read(offset, p);
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool FlashDevice::erased(uint32_t offset, uint32_t size) const {
    if (!inside(offset, size))
        return false;
    for (auto page = pages_.lower_bound(offset / kPageSize);
         page != pages_.end() && uint64_t{page->first} * kPageSize < uint64_t{offset} + size; ++page) {
        uint64_t first = std::max<uint64_t>(offset, uint64_t{page->first} * kPageSize);
        uint64_t last = std::min<uint64_t>(uint64_t{offset} + size, (uint64_t{page->first} + 1) * kPageSize);
        auto bytes = page->second.begin();
        if (!std::all_of(bytes + static_cast<std::ptrdiff_t>(first % kPageSize),
                         bytes + static_cast<std::ptrdiff_t>(first % kPageSize + (last - first)),
                         [](uint8_t b) { return b == kErased; }))
            return false;
    }
    return true;
}

FlashDevice::Result FlashDevice::eraseSector(uint32_t address) {
    if (address % kSectorSize)
        return Result::Misaligned;
    if (!inside(address, kSectorSize))
        return Result::OutOfRange;
    auto first = pages_.lower_bound(address / kPageSize);
    auto last = pages_.lower_bound((address + kSectorSize) / kPageSize);
    for (auto page = first; page != last; ++page)
        changed(page->first);
    pages_.erase(first, last);
    return Result::Ok;
}

FlashDevice::Result FlashDevice::program(uint32_t offset, std::span<const uint8_t> data) {
    if (!inside(offset, data.size()))
        return Result::OutOfRange;
    for (std::size_t i = 0; i < data.size(); ++i)
        if ((byte(offset + static_cast<uint32_t>(i)) & data[i]) != data[i])
            return Result::NotErased;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] == kErased)
            continue;
        uint32_t at = offset + static_cast<uint32_t>(i);
        auto &page = pages_[at / kPageSize];
        if (page.empty())
            page.assign(kPageSize, kErased);
        page[at % kPageSize] &= data[i];
    }
    if (!data.empty())
        for (uint32_t page = offset / kPageSize; page <= (offset + data.size() - 1) / kPageSize; ++page)
            if (pages_.count(page))
                changed(page);
    return Result::Ok;
}

std::vector<uint32_t> FlashDevice::pages() const {
    std::vector<uint32_t> out;
    for (const auto &[number, bytes] : pages_)
        out.push_back(number);
    return out;
}

const std::vector<uint8_t> *FlashDevice::page(uint32_t number) const {
    auto found = pages_.find(number);
    return found == pages_.end() ? nullptr : &found->second;
}

bool FlashDevice::restorePage(uint32_t number, std::vector<uint8_t> bytes) {
    if (uint64_t{number} * kPageSize >= size_ || (!bytes.empty() && bytes.size() != kPageSize))
        return false;
    if (bytes.empty())
        pages_.erase(number);
    else
        pages_[number] = std::move(bytes);
    return true;
}

} // namespace pqdsim

/*
 * Models an adapter's 32-bit address space as paged RAM with device regions mapped over it. Each
 * access is served whole, by one region or by RAM, and refused if it straddles a region's edge.
 * Word access goes through the same byte paths, in host order.
 */
#include "memory/adapter_memory.h"

#include <algorithm>
#include <cstring>

namespace pqdsim {

// Drops the mappings as well as the contents, so regions must be mapped again afterwards.
void AdapterMemory::reset(uint32_t ramSize) {
    ramSize_ = ramSize;
    pages_.clear();
    mappings_.clear();
}

const AdapterMemory::Mapping *AdapterMemory::mappingAt(uint64_t address, uint64_t size, bool &overlaps) const {
    overlaps = false;
    for (const Mapping &m : mappings_) {
        // 64-bit sums keep a range ending at 2^32 from wrapping to 0. With a region at 0x1000 of
        // 0x100 bytes, 0x20 bytes at 0x10F0 end at 0x1110 and only set overlaps.
        uint64_t end = uint64_t{m.base} + m.size;
        if (address >= m.base && address + size <= end)
            return &m;
        if (address < end && address + size > m.base)
            overlaps = true;
    }
    return nullptr;
}

bool AdapterMemory::read(uint32_t address, std::span<uint8_t> out) const {
    bool overlaps = false;
    if (const Mapping *m = mappingAt(address, out.size(), overlaps))
        return m->region->read(address - m->base, out);
    if (overlaps || !inRam(address, out.size()))
        return false;
    pages_.read(address, out);
    return true;
}

bool AdapterMemory::write(uint32_t address, std::span<const uint8_t> in) {
    bool overlaps = false;
    if (const Mapping *m = mappingAt(address, in.size(), overlaps))
        return m->region->write(address - m->base, in);
    if (overlaps || !inRam(address, in.size()))
        return false;
    std::size_t done = 0;
    while (done < in.size()) {
        uint32_t at = address + static_cast<uint32_t>(done);
        uint32_t inPage = at % kPageSize;
        // Stops at the page's end: 10 bytes starting 4 before it go as 4, then 6.
        std::size_t n = std::min<std::size_t>(kPageSize - inPage, in.size() - done);
        std::memcpy(pages_.page(at / kPageSize).data() + inPage, in.data() + done, n);
        pages_.touched(at / kPageSize);
        done += n;
    }
    return true;
}

bool AdapterMemory::readWord(uint32_t address, uint32_t &value) const {
    return read(address, {reinterpret_cast<uint8_t *>(&value), sizeof value});
}

bool AdapterMemory::writeWord(uint32_t address, uint32_t value) {
    return write(address, {reinterpret_cast<const uint8_t *>(&value), sizeof value});
}

bool AdapterMemory::map(uint32_t base, uint32_t size, std::shared_ptr<MemoryRegion> region) {
    if (!region || size == 0 || uint64_t{base} + size > (uint64_t{1} << 32))
        return false;
    bool overlaps = false;
    // Only other mappings are checked, not RAM: a region may cover RAM, whose pages keep their
    // bytes and show again after unmap.
    if (mappingAt(base, size, overlaps) || overlaps)
        return false;
    mappings_.push_back(Mapping{base, size, std::move(region)});
    return true;
}

// Takes the exact base given to map; any other address changes nothing.
void AdapterMemory::unmap(uint32_t base) {
    std::erase_if(mappings_, [base](const Mapping &m) { return m.base == base; });
}

bool AdapterMemory::restorePage(uint32_t number, std::vector<uint8_t> bytes) {
    // Takes whole pages only, starting below the RAM size; the 64-bit product keeps a large page
    // number from wrapping into range.
    return uint64_t{number} * kPageSize < ramSize_ && bytes.size() == kPageSize &&
           pages_.restore(number, std::move(bytes));
}

} // namespace pqdsim

#include "memory/adapter_memory.h"

#include <algorithm>
#include <cstring>

namespace pqdsim {

void AdapterMemory::reset(uint32_t ramSize) {
    ramSize_ = ramSize;
    pages_.clear();
    mappings_.clear();
}

const AdapterMemory::Mapping *AdapterMemory::mappingAt(uint64_t address, uint64_t size, bool &overlaps) const {
    overlaps = false;
    for (const Mapping &m : mappings_) {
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
    std::size_t done = 0;
    while (done < out.size()) {
        uint32_t at = address + static_cast<uint32_t>(done);
        uint32_t inPage = at % kPageSize;
        std::size_t n = std::min<std::size_t>(kPageSize - inPage, out.size() - done);
        auto page = pages_.find(at / kPageSize);
        if (page == pages_.end())
            std::memset(out.data() + done, 0, n);
        else
            std::memcpy(out.data() + done, page->second.data() + inPage, n);
        done += n;
    }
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
        std::size_t n = std::min<std::size_t>(kPageSize - inPage, in.size() - done);
        auto &page = pages_[at / kPageSize];
        if (page.empty())
            page.resize(kPageSize);
        std::memcpy(page.data() + inPage, in.data() + done, n);
        if (written_)
            written_(at / kPageSize);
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
    if (mappingAt(base, size, overlaps) || overlaps)
        return false;
    mappings_.push_back(Mapping{base, size, std::move(region)});
    return true;
}

void AdapterMemory::unmap(uint32_t base) {
    std::erase_if(mappings_, [base](const Mapping &m) { return m.base == base; });
}

std::vector<uint32_t> AdapterMemory::pages() const {
    std::vector<uint32_t> out;
    for (const auto &[number, bytes] : pages_)
        out.push_back(number);
    return out;
}

const std::vector<uint8_t> *AdapterMemory::page(uint32_t number) const {
    auto found = pages_.find(number);
    return found == pages_.end() ? nullptr : &found->second;
}

bool AdapterMemory::restorePage(uint32_t number, std::vector<uint8_t> bytes) {
    if (uint64_t{number} * kPageSize >= ramSize_ || bytes.size() != kPageSize)
        return false;
    pages_[number] = std::move(bytes);
    return true;
}

} // namespace pqdsim

// The memory of one simulated adapter as ReadMem, WriteMem and the dump
// command reach it: RAM from address 0, and regions that other parts of the
// model map over address ranges of their own (a flash window, say), which
// then answer every access that falls inside them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "memory/sparse_pages.h"

namespace pqdsim {

// A mapped region; offsets are relative to its base.
class MemoryRegion {
  public:
    virtual ~MemoryRegion() = default;
    virtual bool read(uint32_t offset, std::span<uint8_t> out) const = 0;
    virtual bool write(uint32_t offset, std::span<const uint8_t> in) = 0;
};

class AdapterMemory {
  public:
    static constexpr uint32_t kDefaultRamSize = 0x80000;
    // RAM is kept in pages, each made on its first write; unwritten RAM
    // reads as zero.
    static constexpr uint32_t kPageSize = 1024;

    explicit AdapterMemory(uint32_t ramSize = kDefaultRamSize) : ramSize_(ramSize), pages_(kPageSize, 0) {}

    uint32_t ramSize() const { return ramSize_; }
    // Empties the RAM (all zero) and drops every mapping.
    void reset(uint32_t ramSize);
    // Empties the RAM; the mappings stay.
    void clearRam() { pages_.clear(); }

    // An access succeeds when it lies wholly inside the RAM or wholly inside
    // one mapped region; bytes are kept as written.
    bool read(uint32_t address, std::span<uint8_t> out) const;
    bool write(uint32_t address, std::span<const uint8_t> in);
    // 32-bit words in host order, as the adapter's processor keeps them.
    bool readWord(uint32_t address, uint32_t &value) const;
    bool writeWord(uint32_t address, uint32_t value);

    // Maps `region` over [base, base + size); refused (false) when the range
    // wraps or overlaps a region already mapped. A mapping over RAM
    // addresses hides that RAM.
    bool map(uint32_t base, uint32_t size, std::shared_ptr<MemoryRegion> region);
    void unmap(uint32_t base);

    // The RAM pages written, by number, and their bytes (kPageSize each).
    std::vector<uint32_t> pages() const { return pages_.numbers(); }
    const std::vector<uint8_t> *page(uint32_t number) const { return pages_.find(number); }
    // Puts a page back as saved; false for a page outside the RAM or of
    // another size.
    bool restorePage(uint32_t number, std::vector<uint8_t> bytes);
    // Called with the number of every RAM page a write changes.
    void onPageWrite(std::function<void(uint32_t)> written) { pages_.onTouch(std::move(written)); }

  private:
    struct Mapping {
        uint32_t base;
        uint32_t size;
        std::shared_ptr<MemoryRegion> region;
    };
    const Mapping *mappingAt(uint64_t address, uint64_t size, bool &overlaps) const;
    bool inRam(uint64_t address, uint64_t size) const { return address + size <= ramSize_; }

    uint32_t ramSize_;
    SparsePages pages_;
    std::vector<Mapping> mappings_;
};

} // namespace pqdsim

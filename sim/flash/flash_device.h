// A NOR flash of 64 KB sectors: erased bytes read 0xFF, an erase sets a
// whole sector back to 0xFF, and programming can only clear bits. Only the
// pages holding programmed bytes take room.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "memory/sparse_pages.h"

namespace pqdsim {

class FlashDevice {
  public:
    static constexpr uint32_t kSectorSize = 0x10000;
    static constexpr uint32_t kPageSize = 1024;
    static constexpr uint8_t kErased = 0xFF;

    enum class Result {
        Ok,
        OutOfRange, // the bytes do not lie wholly inside the flash
        Misaligned, // an erase address that does not start a sector
        NotErased,  // programming would have to set a bit that is clear
    };

    // `size` is rounded up to whole sectors; all of it erased.
    explicit FlashDevice(uint32_t size = 0);

    uint32_t size() const { return size_; }
    bool read(uint32_t offset, std::span<uint8_t> out) const;
    // `size` bytes from `offset`, erased past the end.
    std::vector<uint8_t> copy(uint32_t offset, uint32_t size) const;
    uint8_t byte(uint32_t offset) const { return pages_.byte(offset); }
    // The little-endian word at `offset`; erased (0xFFFFFFFF) past the end.
    uint32_t word(uint32_t offset) const;
    bool erased(uint32_t offset, uint32_t size) const;

    Result eraseSector(uint32_t address);
    // Programs `data` at `offset`: each byte becomes old AND new. Refused
    // whole, nothing changed, when a byte would need a cleared bit set.
    Result program(uint32_t offset, std::span<const uint8_t> data);

    // The pages holding programmed bytes, by number, and their bytes.
    std::vector<uint32_t> pages() const { return pages_.numbers(); }
    const std::vector<uint8_t> *page(uint32_t number) const { return pages_.find(number); }
    // Puts a page back as saved (empty: erased); false for one outside the
    // flash or of another size.
    bool restorePage(uint32_t number, std::vector<uint8_t> bytes);
    // Called with the number of every page an erase or a program changes.
    void onPageWrite(std::function<void(uint32_t)> written) { pages_.onTouch(std::move(written)); }

  private:
    bool inside(uint64_t offset, uint64_t size) const { return offset + size <= size_; }
    uint32_t size_;
    SparsePages pages_;
};

} // namespace pqdsim

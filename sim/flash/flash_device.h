// A NOR flash of 64 KB sectors: erased bytes read 0xFF, an erase sets a
// whole sector back to 0xFF, and programming can only clear bits.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pqdsim {

class FlashDevice {
  public:
    static constexpr uint32_t kSectorSize = 0x10000;
    static constexpr uint8_t kErased = 0xFF;

    enum class Result {
        Ok,
        OutOfRange, // the bytes do not lie wholly inside the flash
        Misaligned, // an erase address that does not start a sector
        NotErased,  // programming would have to set a bit that is clear
    };

    // `size` is rounded up to whole sectors; all of it erased.
    explicit FlashDevice(uint32_t size = 0);

    uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
    std::span<const uint8_t> bytes() const { return bytes_; }
    bool read(uint32_t offset, std::span<uint8_t> out) const;
    // The little-endian word at `offset`; erased (0xFFFFFFFF) past the end.
    uint32_t word(uint32_t offset) const;
    bool erased(uint32_t offset, uint32_t size) const;

    Result eraseSector(uint32_t address);
    // Programs `data` at `offset`: each byte becomes old AND new. Refused
    // whole, nothing changed, when a byte would need a cleared bit set.
    Result program(uint32_t offset, std::span<const uint8_t> data);

  private:
    bool inside(uint64_t offset, uint64_t size) const { return offset + size <= bytes_.size(); }
    std::vector<uint8_t> bytes_;
};

} // namespace pqdsim

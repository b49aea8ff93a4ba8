// The byte form of saved state: little-endian numbers, texts and byte
// strings with their length in front, written one after another and read
// back in the same order.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pqdsim::state {

using Bytes = std::vector<uint8_t>;

class ByteWriter {
  public:
    explicit ByteWriter(Bytes &out) : out_(out) {}
    void u8(uint8_t v) { out_.push_back(v); }
    void u16(uint16_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void u64(uint64_t v) { put(v, 8); }
    void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    // Bytes of a fixed size, without a length.
    void raw(std::span<const uint8_t> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
    // Bytes and texts of any size, their length first.
    void bytes(std::span<const uint8_t> bytes);
    void text(std::string_view text);
    template <std::size_t N> void words(const std::array<uint32_t, N> &words) {
        for (uint32_t w : words)
            u32(w);
    }

  private:
    void put(uint64_t v, unsigned n);
    Bytes &out_;
};

// Reads what a ByteWriter wrote. A read past the end, or of a length above
// what the caller allows, fails the reader: it reads zeros from then on,
// and ok() is false.
class ByteReader {
  public:
    explicit ByteReader(std::span<const uint8_t> in) : in_(in) {}
    uint8_t u8() { return static_cast<uint8_t>(get(1)); }
    uint16_t u16() { return static_cast<uint16_t>(get(2)); }
    uint32_t u32() { return static_cast<uint32_t>(get(4)); }
    uint64_t u64() { return get(8); }
    int64_t i64() { return static_cast<int64_t>(get(8)); }
    bool boolean();
    void raw(std::span<uint8_t> out);
    Bytes bytes(std::size_t max);
    std::string text(std::size_t max);
    // A count of elements that take at least `elementSize` bytes each:
    // failed when the rest of the input cannot hold them.
    std::size_t count(std::size_t elementSize);
    template <std::size_t N> void words(std::array<uint32_t, N> &words) {
        for (uint32_t &w : words)
            w = u32();
    }

    bool ok() const { return ok_; }
    std::size_t position() const { return at_; }
    // Everything read, nothing left over, nothing failed.
    bool done() const { return ok_ && at_ == in_.size(); }
    void fail() { ok_ = false; }

  private:
    uint64_t get(unsigned n);
    bool take(std::size_t n);
    std::span<const uint8_t> in_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

} // namespace pqdsim::state

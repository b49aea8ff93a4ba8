// Image files for tests: bytes in an unnamed temporary file opened as a
// stream, the host byte-order switch set for the duration of a test, and
// little-endian words.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include "korvan/frame.h"

namespace korvan::test {

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A stream at offset 0 over exactly these bytes.
FilePtr streamOf(std::span<const uint8_t> bytes);

// gHostEndian for this host's byte order (file words read as their values).
inline constexpr uint64_t kNativeHostEndian = std::endian::native == std::endian::little ? 1 : 0;

// Sets gHostEndian and restores it on destruction.
class HostEndian {
  public:
    explicit HostEndian(uint64_t value = kNativeHostEndian) : saved_(gHostEndian) { gHostEndian = value; }
    ~HostEndian() { gHostEndian = saved_; }
    HostEndian(const HostEndian &) = delete;
    HostEndian &operator=(const HostEndian &) = delete;

  private:
    uint64_t saved_;
};

// The little-endian file bytes of words.
std::vector<uint8_t> littleEndianBytes(std::span<const uint32_t> words);
uint32_t littleEndianWord(std::span<const uint8_t> bytes, std::size_t offset);
void putLittleEndianWord(std::vector<uint8_t> &bytes, std::size_t offset, uint32_t value);

// Releases filebuf after a test that left it allocated.
struct FileBufferGuard {
    ~FileBufferGuard();
};

} // namespace korvan::test

/*
 * Writes numbers lowest byte first and reads them back, each read checking the rest of the input
 * through `take`. A failure sticks, so a caller can read a run of fields and test ok() once at the
 * end.
 */
#include "state/bytes.h"

#include <algorithm>

namespace pqdsim::state {

void ByteWriter::put(uint64_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i)
        out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void ByteWriter::bytes(std::span<const uint8_t> bytes) {
    u32(static_cast<uint32_t>(bytes.size()));
    raw(bytes);
}

void ByteWriter::text(std::string_view text) {
    bytes({reinterpret_cast<const uint8_t *>(text.data()), text.size()});
}

bool ByteReader::take(std::size_t n) {
    // Subtracting cannot wrap, as `at_` stays within the input; `at_ + n` could.
    if (!ok_ || in_.size() - at_ < n) {
        ok_ = false;
        return false;
    }
    return true;
}

uint64_t ByteReader::get(unsigned n) {
    if (!take(n))
        return 0;
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i)
        v |= uint64_t{in_[at_ + i]} << (8 * i);
    at_ += n;
    return v;
}

bool ByteReader::boolean() {
    uint8_t v = u8();
    if (v > 1)
        ok_ = false;
    return v == 1;
}

void ByteReader::raw(std::span<uint8_t> out) {
    if (!take(out.size())) {
        std::fill(out.begin(), out.end(), uint8_t{0});
        return;
    }
    std::copy_n(in_.begin() + static_cast<std::ptrdiff_t>(at_), out.size(), out.begin());
    at_ += out.size();
}

Bytes ByteReader::bytes(std::size_t max) {
    std::size_t n = u32();
    if (n > max) {
        ok_ = false;
        return {};
    }
    // The length is checked against the input before anything is allocated for it.
    Bytes out(take(n) ? n : 0);
    raw(out);
    return out;
}

std::string ByteReader::text(std::size_t max) {
    Bytes b = bytes(max);
    return std::string(b.begin(), b.end());
}

std::size_t ByteReader::count(std::size_t elementSize) {
    std::size_t n = u32();
    // With 20 bytes left and elements of 8, a count of 2 passes and 3 fails.
    if (elementSize && n > (in_.size() - at_) / elementSize)
        ok_ = false;
    return ok_ ? n : 0;
}

} // namespace pqdsim::state

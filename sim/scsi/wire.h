// Big-endian numbers in the wire formats the simulated ports exchange.
#pragma once

#include <cstdint>
#include <span>

namespace pqdsim {

inline uint64_t readBig(std::span<const uint8_t> bytes) {
    uint64_t v = 0;
    for (uint8_t b : bytes)
        v = (v << 8) | b;
    return v;
}

inline void writeBig(std::span<uint8_t> bytes, uint64_t value) {
    for (std::size_t i = bytes.size(); i-- > 0; value >>= 8)
        bytes[i] = static_cast<uint8_t>(value);
}

} // namespace pqdsim

// A 64-bit digest of bytes (FNV-1a): names a world by its text and checks
// that saved state reads back as it was written.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace pqdsim::state {

inline constexpr uint64_t kDigestStart = 0xcbf29ce484222325u;

inline uint64_t digest(std::span<const uint8_t> bytes, uint64_t from = kDigestStart) {
    constexpr uint64_t kPrime = 0x100000001b3u;
    for (uint8_t b : bytes)
        from = (from ^ b) * kPrime;
    return from;
}

inline uint64_t digest(std::string_view text) {
    return digest({reinterpret_cast<const uint8_t *>(text.data()), text.size()});
}

} // namespace pqdsim::state

// Copies and clears of whole records and fields of some hundred bytes or
// more, by the C library's routines: the compiler expands a copy of known
// size into string instructions, which some processors are slow to start
// (on them a 2 KB copy took longer than the vector moves the C library
// chooses for the processor at hand).
#pragma once

#include <cstddef>
#include <cstring>

namespace korvan {

namespace detail {
// The size made opaque, so that the call goes to the C library.
inline std::size_t opaqueSize(std::size_t size) {
    asm("" : "+r"(size));
    return size;
}
} // namespace detail

// In pieces of 2 KB: above that the C library too may take string
// instructions.
inline void copyBlock(void *to, const void *from, std::size_t size) {
    constexpr std::size_t kPiece = 2048;
    auto *t = static_cast<unsigned char *>(to);
    const auto *f = static_cast<const unsigned char *>(from);
    for (std::size_t done = 0; done < size; done += kPiece)
        std::memcpy(t + done, f + done, detail::opaqueSize(size - done < kPiece ? size - done : kPiece));
}

inline void clearBlock(void *to, std::size_t size) { std::memset(to, 0, detail::opaqueSize(size)); }

} // namespace korvan

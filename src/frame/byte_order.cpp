// Byte order of adapter words.
#include "korvan/frame.h"

// Copies bytes reversed within each 4-byte group: offsets 0, 1, 2, 3 land at 3, 2, 1, 0. The count
// must be a multiple of 4, and the buffers must not overlap.
extern "C" void SwapBytes(const void *source, void *destination, uint32_t count) {
    auto *from = static_cast<const unsigned char *>(source);
    auto *to = static_cast<unsigned char *>(destination);
    for (uint32_t i = 0; i < count; ++i)
        to[i ^ 3u] = from[i];
}

// A debugging aid for developers; nothing in the library calls it.
#include <cstdio>

#include "korvan/frame.h"

namespace {
constexpr uint32_t kBytesPerLine = 20;
}

extern "C" void hexBufDump(const void *buffer, uint32_t length, const char *title) {
    auto *bytes = static_cast<const unsigned char *>(buffer);
    if (title)
        std::printf("%s:\n", title);
    for (uint32_t i = 0; i < length; ++i) {
        std::printf("%02x ", bytes[i]);
        if ((i + 1) % kBytesPerLine == 0)
            std::printf("\n");
    }
    std::printf("\n");
}

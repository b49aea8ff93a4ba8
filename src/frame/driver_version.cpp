// Driver generation: the version text of an adapter's driver as numbers.
#include <cstdlib>
#include <cstring>

#include "korvan/frame.h"

namespace {
// Leading blanks and a sign accepted, stops at the first non-digit, 0 for no
// digits; out-of-range values saturate instead of overflowing.
uint32_t leadingNumber(const char *text) {
    return static_cast<uint32_t>(std::strtol(text, nullptr, 10));
}
} // namespace

extern "C" void getDrvVer(uint32_t adapter, uint32_t *major, uint32_t *minor, uint32_t *sub) {
    *major = *minor = *sub = 0;
    if (adapter >= KORVAN_MAX_ADAPTERS)
        return;
    const char *text = adapters[adapter].driverVersion;
    // The record's text is NUL-terminated within its field; never read past it.
    char version[PQD_DRIVER_VERSION_SIZE + 1] = {};
    std::memcpy(version, text, PQD_DRIVER_VERSION_SIZE);
    *major = leadingNumber(version);
    char *dot = std::strchr(version, '.');
    if (!dot)
        return;
    *minor = leadingNumber(dot + 1);
    dot = std::strchr(dot + 1, '.');
    if (!dot)
        return;
    *sub = leadingNumber(dot + 1);
}

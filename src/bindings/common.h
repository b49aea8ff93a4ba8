// What every binding operation shares: the adapter's driver instance, the
// driver generation gate, and the guard that keeps C++ failures inside.
#pragma once

#include <cstdint>
#include <exception>
#include <span>

#include "korvan/bindings.h"
#include "korvan/frame.h"

namespace korvan::bindings {

inline constexpr uint32_t kLastConfigDriver = 7; // newest major version with the file
inline constexpr uint32_t kInstanceMask = 0xFF;

// The adapter's own driver instance number (ravnN).
inline uint32_t ownInstance(uint32_t adapter) { return adapters[adapter].driverInstance & kInstanceMask; }

// HBA_STATUS_OK when the adapter exists and its driver keeps its bindings
// in the file; else the status the operation returns at once.
inline HBA_STATUS configDriverGate(uint32_t adapter) {
    if (adapter >= AdapterNum || adapter >= KORVAN_MAX_ADAPTERS)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    uint32_t major = 0, minor = 0, sub = 0;
    getDrvVer(adapter, &major, &minor, &sub);
    return major > kLastConfigDriver ? HBA_STATUS_ERROR_NOT_SUPPORTED : HBA_STATUS_OK;
}

// The caller's entries of a binding (NumberOfEntries of them).
inline std::span<HBA_FCPBINDINGENTRY2> entriesOf(HBA_FCPBINDING2 &binding) {
    return {binding.entry, binding.NumberOfEntries};
}
inline std::span<const HBA_FCPBINDINGENTRY2> entriesOf(const HBA_FCPBINDING2 &binding) {
    return {binding.entry, binding.NumberOfEntries};
}

// Runs `body` (returning HBA_STATUS); a C++ failure inside it (such as
// memory running out) becomes HBA_STATUS_ERROR instead of crossing the C
// boundary.
template <typename Body> HBA_STATUS guarded(Body &&body) noexcept {
    try {
        return body();
    } catch (...) {
        return HBA_STATUS_ERROR;
    }
}

} // namespace korvan::bindings

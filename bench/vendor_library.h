// The vendor library as the common library reaches it: its version 2
// entry-point table, and an adapter opened by index through it.
#pragma once

#include <cstdint>

#include "korvan/frame.h"

namespace korvan::bench {

// The table, registered once.
inline const HBA_ENTRYPOINTSV2 &vendorLibrary() {
    static const HBA_ENTRYPOINTSV2 api = [] {
        HBA_ENTRYPOINTSV2 t{};
        HBA_RegisterLibraryV2(&t);
        return t;
    }();
    return api;
}

// A handle of the adapter at `index`, opened by its name as applications do.
inline HBA_HANDLE openAdapter(const HBA_ENTRYPOINTSV2 &api, uint32_t index) {
    char name[256] = {};
    api.GetAdapterNameHandler(index, name);
    return api.OpenAdapterHandler(name);
}

} // namespace korvan::bench

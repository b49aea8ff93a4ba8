// What an adapter holds and runs, as an update plans with it and checks it
// afterwards: the whole flash and RAM load lists, the wakeup parameters,
// its family and the memory its programs are loaded into.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "access/load_lists.h"
#include "host/update_journal.h"
#include "korvan/firmware.h"

namespace krvadm {

struct AdapterImages {
    uint32_t adapter = 0;
    NodeWwn node{};
    std::string serial;
    Entries flash, ram;
    WakeupParms wakeup{};
    uint32_t family = 0;
    uint32_t memory = 0; // the largest program its memory takes; 0 when unknown

    // The functional firmware it runs (in its RAM load list); null when none.
    const LoadListEntry *running() const;
    // Whether the wakeup parameters name the program.
    bool named(uint32_t programId) const;
};

// Reads them; nothing, with the failure printed, when a list or the wakeup
// parameters cannot be read.
std::optional<AdapterImages> readAdapterImages(uint32_t adapter);

// The wakeup slot's image id of a program type; null for a type without one.
const ImageId *wakeupSlot(const WakeupParms &w, uint32_t type);

} // namespace krvadm

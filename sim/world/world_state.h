// The world and its saved state: each part's items of each adapter as the
// records of a state file, and back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "state/state_file.h"
#include "world/model.h"

namespace pqdsim {

// One item of one part of one adapter.
struct ItemKey {
    std::size_t slot = 0;
    uint32_t adapter = 0;
    uint32_t item = 0;
    auto operator<=>(const ItemKey &) const = default;
};

// Connects every adapter's parts (Part::build); then, for a world that
// begins, powers every adapter on.
void buildAll(World &w);
void powerOnAll(World &w);

// The most bytes the whole state of the world can take.
uint64_t stateCapacity(const World &w);

// Every item of every shared part: the whole state.
std::vector<state::Record> wholeState(const World &w);
// The records of the items named (each once).
std::vector<state::Record> changedItems(const World &w, std::vector<ItemKey> keys);
// Loads one record; false when it names no part, adapter or item of the
// world, or does not read back.
bool loadRecord(World &w, const state::Record &record);

// A world loaded anew from the state takes over what this process alone
// keeps of the world it replaces.
void carryOver(World &from, World &to);

// The first item whose saved form differs between the two worlds, as
// "part board of adapter 1, item 0"; nothing when none does.
std::optional<std::string> firstDifference(const World &a, const World &b);

} // namespace pqdsim

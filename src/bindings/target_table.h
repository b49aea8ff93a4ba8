// The target table of one binding type: the adapter's bindings of the
// file's first table of that type, by target id.
#pragma once

#include <cstdint>
#include <string_view>

#include "bindings/config_tables.h"
#include "korvan/bindings.h"

namespace korvan::bindings {

// Clears `table` and fills it with the bindings of `instance` in `entries`
// (a table of the file) whose target is 0 to 254; a later binding of a
// target replaces an earlier one. No entries: the table stays clear.
void fillTargets(const cfg::Table *entries, uint32_t instance, CfgTargetTable &table);

// The same from the first table of `type` in `text`.
void loadTargets(std::string_view text, uint32_t type, uint32_t instance, CfgTargetTable &table);

// Whether the slot of `target` holds a binding.
bool slotTaken(const CfgTargetTable &table, uint32_t type, uint32_t target);

// Whether any slot (free ones included) holds the value the entry binds.
bool valueInTable(const CfgTargetTable &table, const HBA_FCPBINDINGENTRY2 &entry);

} // namespace korvan::bindings

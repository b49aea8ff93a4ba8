// The target table of one binding type: the adapter's bindings of the
// file's first table of that type, by target id.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "korvan/bindings.h"

namespace korvan::bindings {

// Clears `table` and fills it from the first table of `type` in `lines`
// with the bindings of `instance` whose target is 0 to 254; a later binding
// of a target replaces an earlier one.
void loadTargets(std::span<const std::string_view> lines, uint32_t type, uint32_t instance, CfgTargetTable &table);

// Whether the slot of `target` holds a binding.
bool slotTaken(const CfgTargetTable &table, uint32_t type, uint32_t target);

// Whether any slot (free ones included) holds the value the entry binds.
bool valueInTable(const CfgTargetTable &table, const HBA_FCPBINDINGENTRY2 &entry);

} // namespace korvan::bindings

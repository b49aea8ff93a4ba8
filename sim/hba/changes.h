// A change of what an adapter sees (link state, discovered ports, fabric)
// as the adapter reports it: its data stale until the next refresh, and
// the matching HBA event in its event buffer.
#pragma once

#include <cstdint>

#include "world/model.h"

namespace pqdsim {

// The change is told by its port event kind (events::PortEventKind):
// HBA_EVENT_LINK_UP or HBA_EVENT_LINK_DOWN with the port's identifier, or
// HBA_EVENT_RSCN with the port's identifier and that of the port
// concerned (`affected`, 0 when none).
void recordPortChange(Adapter &a, const Port &p, uint8_t kind, uint32_t affected = 0);

} // namespace pqdsim

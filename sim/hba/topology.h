// What changes of an adapter's ports while the simulator runs: their link
// states and fabric names, the ports each discovered, and the generation
// of what the adapter sees, which makes its attribute queries report stale
// data until the process refreshes them. Every change goes through these
// functions, which save it in the part "ports".
#pragma once

#include <cstddef>
#include <cstdint>

#include "world/model.h"

namespace pqdsim {

const Part &portsPart();

// Counts a change of the adapter's ports or fabric.
void markChanged(Adapter &a);
// Whether the adapter changed since this process last refreshed it.
bool isStale(const Adapter &a);
// A refresh: the adapter's data are current again for this process.
void markRefreshed(Adapter &a);

void setPortState(Adapter &a, Port &p, uint32_t state);
void setFabricName(Adapter &a, Port &p, const Wwn &name);
void addDiscovered(Adapter &a, Port &p, RemotePort remote);
void removeDiscovered(Adapter &a, Port &p, std::size_t index);

} // namespace pqdsim

// Changes of what an adapter sees (link state, discovered ports) while the
// simulator runs, the stale data they leave until the next refresh, the
// events they post and the traffic that makes the counters grow.
#pragma once

#include <cstddef>
#include <cstdint>

#include "world/model.h"

namespace pqdsim {

// The adapter or port a control function names, whether or not the
// library is initialised; null when there is none. Call with the lock held.
Adapter *controlledAdapter(uint32_t adapter);
Port *controlledPort(uint32_t adapter, uint32_t port);

// Counts a change of the adapter's ports or fabric.
void markChanged(Adapter &a);
// Whether the adapter changed since its last refresh.
bool isStale(const Adapter &a);
// A refresh: the adapter's data are current again.
void markRefreshed(Adapter &a);

// A change of a port's link, targets or fabric, told by its port event kind
// (events::PortEventKind): the adapter's data are stale until the next
// refresh, and the matching HBA event waits in its event buffer.
void recordPortChange(Adapter &a, const Port &p, uint8_t kind, uint32_t affected = 0);

// Queues an event in the adapter's event buffer; the oldest are dropped
// beyond the buffer's room.
void postEvent(Adapter &a, const PendingEvent &event);
constexpr std::size_t kEventBufferRoom = 64;

// One frame sent and one received on the port, carrying these payloads.
void recordExchange(Port &p, std::size_t requestBytes, std::size_t responseBytes);

} // namespace pqdsim

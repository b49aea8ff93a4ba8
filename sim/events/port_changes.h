// Changes of the model that raise port events: the link of a port going
// down or up, a new target on its fabric, a fabric change, a discovered
// port leaving. A change is saved in the shared state, and its event goes
// to every registration of the adapter in every process on the host: here
// straight away, elsewhere over the event wire.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "links/link_cause.h"
#include "world/model.h"

namespace pqdsim::events {

// What a change of a port did.
struct PortChange {
    bool named = true;            // false: it names nothing of the world
    std::optional<uint8_t> event; // the kind of port event it raises
};

// Applies `change` to the port under the world lock; then raises its event,
// if any, with the lock released. -1 when the world has no such port or
// the change names nothing, 0 when no event was raised, 1 when one was.
// `reached`, when given, receives the number of processes the event
// reached: this one when it has registrations for the adapter, and each
// other one listening on the event wire.
int changePort(uint32_t adapter, uint32_t port, const std::function<PortChange(Adapter &, Port &)> &change,
               int *reached = nullptr);

// The changes of the control interface, as changePort returns. A link going
// down moves the port's counters as `cause` does.
int setLink(uint32_t adapter, uint32_t port, bool up, int *reached = nullptr,
            LinkCause cause = LinkCause::LinkFailure);
int addTarget(uint32_t adapter, uint32_t port, const RemotePort &target);
// A fabric change always raises its event; a new fabric name is taken when
// given.
int changeFabric(uint32_t adapter, uint32_t port, const std::optional<Wwn> &fabricName);
// An event of any kind byte, the model unchanged: -1 or 1.
int raiseKind(uint32_t adapter, uint32_t port, uint8_t kind);
// A new HBA_PORTSTATE_* of an own port; a link going up or down raises
// its event.
int setPortState(uint32_t adapter, uint32_t port, uint32_t state);
// The discovered port leaves the fabric; raises a fabric change.
int removeDiscoveredPort(uint32_t adapter, uint32_t port, uint32_t discovered);

// A discovered N_Port, online, class 3, FCP.
RemotePort newTarget(const Wwn &portWwn, const Wwn &nodeWwn, uint32_t fcId);

} // namespace pqdsim::events

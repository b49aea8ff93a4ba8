// Changes of the model that raise port events: the link of a port going
// down or up, a new target on its fabric, a fabric change.
#pragma once

#include <cstdint>
#include <optional>

#include "events/wire.h"
#include "world/model.h"

namespace pqdsim::events {

// Each returns -1 when the world has no such adapter port, 0 when nothing
// changed (no event), 1 when the model changed and the event was raised.
int setLink(uint32_t adapter, uint32_t port, bool up);
int addTarget(uint32_t adapter, uint32_t port, const RemotePort &target);
// A fabric change always raises its event; a new fabric name is taken when
// given.
int changeFabric(uint32_t adapter, uint32_t port, const std::optional<Wwn> &fabricName);
// An event of any kind byte, the model unchanged: -1 or 1.
int raiseKind(uint32_t adapter, uint32_t port, uint8_t kind);

// A discovered N_Port, online, class 3, FCP.
RemotePort newTarget(const Wwn &portWwn, const Wwn &nodeWwn, uint32_t fcId);

// A change that came over the wire: applied when the port has the WWN the
// sender saw.
void applyWireChange(const LinkChange &change);

} // namespace pqdsim::events

// Changes of the world while it runs: the stale data and the event-buffer
// events they leave, and the control functions of link state and discovered
// ports, which raise port events as the events module's changes do.
#include "hba/changes.h"

#include <optional>

#include "events/delivery.h"
#include "korvan/hba.h"
#include "pqdsim/control.h"
#include "world/world.h"

namespace pqdsim {

Adapter *controlledAdapter(uint32_t adapter) {
    World &w = world();
    return adapter < w.adapters.size() ? &w.adapters[adapter] : nullptr;
}

Port *controlledPort(uint32_t adapter, uint32_t port) {
    Adapter *a = controlledAdapter(adapter);
    return a && port < a->ports.size() ? &a->ports[port] : nullptr;
}

void markChanged(Adapter &a) { ++a.generation; }

bool isStale(const Adapter &a) { return a.generation != a.refreshed; }

void markRefreshed(Adapter &a) { a.refreshed = a.generation; }

void recordPortChange(Adapter &a, const Port &p, uint8_t kind, uint32_t affected) {
    markChanged(a);
    PendingEvent event;
    switch (kind) {
    case events::kLinkDown:
        event.code = HBA_EVENT_LINK_DOWN;
        break;
    case events::kLinkUp:
        event.code = HBA_EVENT_LINK_UP;
        break;
    default: // targets and fabric: a registered state change
        event.code = HBA_EVENT_RSCN;
        event.info[1] = affected;
        break;
    }
    event.info[0] = p.fcId;
    postEvent(a, event);
}

} // namespace pqdsim

using namespace pqdsim;

namespace {

bool isLinkUp(uint32_t state) { return state == HBA_PORTSTATE_ONLINE; }

// Applies the change under the world lock; raises the port event it names,
// if any, with the lock released. -1 when the change names nothing.
template <typename Change> int changeAndRaise(uint32_t adapter, uint32_t port, Change change) {
    std::optional<events::PortEvent> event;
    {
        auto lock = lockWorld();
        Port *p = controlledPort(adapter, port);
        if (!p)
            return -1;
        std::optional<uint8_t> kind;
        if (!change(*controlledAdapter(adapter), *p, kind))
            return -1;
        ++world().fabricRevision;
        if (kind)
            event = events::PortEvent{adapter, port, *kind, p->portWwn, p->fcId};
    }
    if (event)
        events::raise(*event);
    return 0;
}

} // namespace

extern "C" int pqdsim_set_port_state(uint32_t adapter, uint32_t port, uint32_t state) {
    return changeAndRaise(adapter, port, [state](Adapter &a, Port &p, std::optional<uint8_t> &kind) {
        bool wasUp = isLinkUp(p.state);
        p.state = state;
        if (wasUp == isLinkUp(state)) {
            markChanged(a); // a change of state the link events do not tell
            return true;
        }
        kind = isLinkUp(state) ? events::kLinkUp : events::kLinkDown;
        recordPortChange(a, p, *kind);
        return true;
    });
}

extern "C" int pqdsim_remove_discovered(uint32_t adapter, uint32_t port, uint32_t discovered) {
    return changeAndRaise(adapter, port, [discovered](Adapter &a, Port &p, std::optional<uint8_t> &kind) {
        if (discovered >= p.discovered.size())
            return false;
        uint32_t gone = p.discovered[discovered].fcId;
        p.discovered.erase(p.discovered.begin() + discovered);
        kind = events::kFabricChange;
        recordPortChange(a, p, *kind, gone);
        return true;
    });
}

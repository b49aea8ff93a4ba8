// Changes of the world through the control interface: link state and
// discovered ports.
#include "hba/changes.h"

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

} // namespace pqdsim

using namespace pqdsim;

namespace {
bool isLinkUp(uint32_t state) { return state == HBA_PORTSTATE_ONLINE; }
} // namespace

extern "C" int pqdsim_set_port_state(uint32_t adapter, uint32_t port, uint32_t state) {
    auto lock = lockWorld();
    Port *p = controlledPort(adapter, port);
    if (!p)
        return -1;
    Adapter &a = *controlledAdapter(adapter);
    bool wasUp = isLinkUp(p->state);
    p->state = state;
    markChanged(a);
    if (wasUp != isLinkUp(state)) {
        PendingEvent event;
        event.code = isLinkUp(state) ? HBA_EVENT_LINK_UP : HBA_EVENT_LINK_DOWN;
        event.info[0] = p->fcId;
        postEvent(a, event);
    }
    return 0;
}

extern "C" int pqdsim_remove_discovered(uint32_t adapter, uint32_t port, uint32_t discovered) {
    auto lock = lockWorld();
    Port *p = controlledPort(adapter, port);
    if (!p || discovered >= p->discovered.size())
        return -1;
    uint32_t gone = p->discovered[discovered].fcId;
    p->discovered.erase(p->discovered.begin() + discovered);
    Adapter &a = *controlledAdapter(adapter);
    markChanged(a);
    PendingEvent event;
    event.code = HBA_EVENT_RSCN;
    event.info[0] = p->fcId;
    event.info[1] = gone; // the affected port
    postEvent(a, event);
    return 0;
}

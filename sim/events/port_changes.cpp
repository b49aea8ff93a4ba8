/*
 * Changes a port of the simulated world and tells the registrations about it. Each change is a
 * small function handed to changePort, which finds the port, runs the function under the world
 * lock and announces the event it reports. Except in raiseKind, an event is first entered in the
 * adapter's own data by recorded. The PortChange returned decides the result: not named gives -1,
 * no event 0, an event 1.
 */
#include "events/port_changes.h"

#include <algorithm>

#include "dispatch/event_delivery.h"
#include "dispatch/event_wire.h"
#include "hba/changes.h"
#include "hba/statistics.h"
#include "hba/topology.h"
#include "pqd/pqd.h"
#include "world/world.h"

namespace pqdsim::events {

namespace {

constexpr uint32_t kClass3 = 8;

bool isLinkUp(uint32_t state) { return state == HBA_PORTSTATE_ONLINE; }

// `p` must be an element of `a.ports`, not a copy.
std::size_t indexOf(const Adapter &a, const Port &p) { return static_cast<std::size_t>(&p - a.ports.data()); }

// A change of the model the adapter's data and event buffer show too.
PortChange recorded(Adapter &a, Port &p, uint8_t kind, uint32_t affected = 0) {
    recordPortChange(a, p, kind, affected);
    return PortChange{true, kind};
}

} // namespace

int changePort(uint32_t adapter, uint32_t port, const std::function<PortChange(Adapter &, Port &)> &change,
               int *reached) {
    // Filled under the lock and used after it, so announce gets values taken at the moment of the
    // change, whatever happens to the world afterwards.
    std::optional<PortEvent> event;
    std::string state;
    {
        auto lock = lockWorld();
        Adapter *a = worldAdapter(adapter);
        Port *p = worldPort(adapter, port);
        if (!p)
            return -1;
        PortChange done = change(*a, *p);
        if (!done.named)
            return -1;
        if (done.event)
            event = PortEvent{adapter, port, *done.event, p->portWwn, p->fcId};
        state = stateIdentity();
    }
    int heard = event ? announce(*event, state) : 0;
    // Not reached on -1, so the caller's variable then keeps its old value.
    if (reached)
        *reached = heard;
    return event ? 1 : 0;
}

int setLink(uint32_t adapter, uint32_t port, bool up, int *reached, LinkCause cause) {
    return changePort(
        adapter, port,
        [up, cause](Adapter &a, Port &p) {
            // Any state but online counts as down, so taking down a port that is already in
            // another such state changes nothing, moves no counters and returns 0.
            if (isLinkUp(p.state) == up)
                return PortChange{};
            setPortState(a, p, up ? HBA_PORTSTATE_ONLINE : HBA_PORTSTATE_LINKDOWN);
            if (!up)
                countLinkDown(a, indexOf(a, p), cause);
            return recorded(a, p, up ? kLinkUp : kLinkDown);
        },
        reached);
}

int addTarget(uint32_t adapter, uint32_t port, const RemotePort &target) {
    return changePort(adapter, port, [&target](Adapter &a, Port &p) {
        // Only the port name identifies a target: a known name with a new node name or FC id
        // leaves the old entry as it is.
        bool known = std::any_of(p.discovered.begin(), p.discovered.end(),
                                 [&](const RemotePort &r) { return r.portWwn == target.portWwn; });
        if (known)
            return PortChange{};
        addDiscovered(a, p, target);
        return recorded(a, p, kNewTarget);
    });
}

int changeFabric(uint32_t adapter, uint32_t port, const std::optional<Wwn> &fabricName) {
    return changePort(adapter, port, [&fabricName](Adapter &a, Port &p) {
        if (fabricName)
            setFabricName(a, p, *fabricName);
        return recorded(a, p, kFabricChange);
    });
}

int raiseKind(uint32_t adapter, uint32_t port, uint8_t kind) {
    return changePort(adapter, port, [kind](Adapter &, Port &) { return PortChange{true, kind}; });
}

int setPortState(uint32_t adapter, uint32_t port, uint32_t state) {
    return changePort(adapter, port, [state](Adapter &a, Port &p) {
        // Read before the state is overwritten. Going from online to link down raises kLinkDown;
        // going from link down to another state that is not online raises nothing.
        bool wasUp = isLinkUp(p.state);
        pqdsim::setPortState(a, p, state);
        if (wasUp == isLinkUp(state)) {
            markChanged(a); // a change of state the link events do not tell
            return PortChange{};
        }
        return recorded(a, p, isLinkUp(state) ? kLinkUp : kLinkDown);
    });
}

int removeDiscoveredPort(uint32_t adapter, uint32_t port, uint32_t discovered) {
    return changePort(adapter, port, [discovered](Adapter &a, Port &p) {
        if (discovered >= p.discovered.size())
            return PortChange{false, std::nullopt};
        // Taken before the removal, after which the index no longer names this port.
        uint32_t gone = p.discovered[discovered].fcId;
        removeDiscovered(a, p, discovered);
        return recorded(a, p, kFabricChange, gone);
    });
}

RemotePort newTarget(const Wwn &portWwn, const Wwn &nodeWwn, uint32_t fcId) {
    RemotePort target;
    target.portWwn = portWwn;
    target.nodeWwn = nodeWwn;
    target.fcId = fcId;
    target.type = HBA_PORTTYPE_NPORT;
    target.state = HBA_PORTSTATE_ONLINE;
    target.classOfService = kClass3;
    setFc4Type(target.fc4Types, kFc4TypeFcp);
    return target;
}

} // namespace pqdsim::events

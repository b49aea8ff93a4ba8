#include "events/port_changes.h"

#include <algorithm>

#include "events/delivery.h"
#include "hba/changes.h"
#include "korvan/hba.h"
#include "world/world.h"

namespace pqdsim::events {

namespace {

constexpr uint32_t kClass3 = 8;

// The port of the world in force, loaded or not; null when there is none.
Port *modelPort(uint32_t adapter, uint32_t port) {
    World &w = world();
    if (adapter >= w.adapters.size() || port >= w.adapters[adapter].ports.size())
        return nullptr;
    return &w.adapters[adapter].ports[port];
}

PortEvent eventOf(uint32_t adapter, uint32_t port, const Port &p, uint8_t kind) {
    return PortEvent{adapter, port, kind, p.portWwn, p.fcId};
}

// Whether the event tells of a change of the model, which the adapter's
// data and event buffer then show too.
enum class Model { Changed, Unchanged };

// Applies `change` to the port under the world lock, then raises the event
// it returns (none when the model did not change) with the lock released.
template <typename Change> int changePort(uint32_t adapter, uint32_t port, Model model, Change change) {
    std::optional<PortEvent> event;
    {
        auto lock = lockWorld();
        Port *p = modelPort(adapter, port);
        if (!p)
            return -1;
        std::optional<uint8_t> kind = change(*p);
        ++world().fabricRevision;
        if (kind)
            event = eventOf(adapter, port, *p, *kind);
        if (kind && model == Model::Changed)
            recordPortChange(world().adapters[adapter], *p, *kind);
    }
    if (!event)
        return 0;
    raise(*event);
    return 1;
}

} // namespace

int setLink(uint32_t adapter, uint32_t port, bool up) {
    return changePort(adapter, port, Model::Changed, [up](Port &p) -> std::optional<uint8_t> {
        bool isUp = p.state == HBA_PORTSTATE_ONLINE;
        if (isUp == up)
            return std::nullopt;
        p.state = up ? HBA_PORTSTATE_ONLINE : HBA_PORTSTATE_LINKDOWN;
        if (!up)
            ++p.counters.linkFailureCount;
        return up ? kLinkUp : kLinkDown;
    });
}

int addTarget(uint32_t adapter, uint32_t port, const RemotePort &target) {
    return changePort(adapter, port, Model::Changed, [&target](Port &p) -> std::optional<uint8_t> {
        bool known = std::any_of(p.discovered.begin(), p.discovered.end(),
                                 [&](const RemotePort &r) { return r.portWwn == target.portWwn; });
        if (known)
            return std::nullopt;
        p.discovered.push_back(target);
        return kNewTarget;
    });
}

int changeFabric(uint32_t adapter, uint32_t port, const std::optional<Wwn> &fabricName) {
    return changePort(adapter, port, Model::Changed, [&fabricName](Port &p) -> std::optional<uint8_t> {
        if (fabricName)
            p.fabricName = *fabricName;
        return kFabricChange;
    });
}

int raiseKind(uint32_t adapter, uint32_t port, uint8_t kind) {
    return changePort(adapter, port, Model::Unchanged, [kind](Port &) -> std::optional<uint8_t> { return kind; });
}

void applyWireChange(const LinkChange &change) {
    {
        auto lock = lockWorld();
        Port *p = modelPort(change.adapter, change.port);
        if (!p || p->portWwn != change.portWwn)
            return;
    }
    (void)setLink(change.adapter, change.port, change.up);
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

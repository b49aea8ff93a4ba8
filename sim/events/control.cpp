// The control interface of the events module: model changes that raise
// port events, the wire to other processes, and waiting for deliveries.
#include <chrono>
#include <string>

#include "events/delivery.h"
#include "events/port_changes.h"
#include "events/wire.h"
#include "pqdsim/control.h"
#include "world/world.h"
#include "world/world_reader.h"

using namespace pqdsim;

namespace {

std::optional<Wwn> wwnFrom(const char *text) {
    Wwn wwn;
    if (!text || !parseWwn(text, wwn))
        return std::nullopt;
    return wwn;
}

} // namespace

extern "C" int pqdsim_set_link(uint32_t adapter, uint32_t port, int up) {
    return events::setLink(adapter, port, up != 0);
}

extern "C" int pqdsim_add_target(uint32_t adapter, uint32_t port, const char *portWwn, const char *nodeWwn,
                                 uint32_t fcId) {
    std::optional<Wwn> target = wwnFrom(portWwn);
    std::optional<Wwn> node = wwnFrom(nodeWwn);
    if (!target || !node)
        return -1;
    return events::addTarget(adapter, port, events::newTarget(*target, *node, fcId));
}

extern "C" int pqdsim_change_fabric(uint32_t adapter, uint32_t port, const char *fabricName) {
    std::optional<Wwn> name;
    if (fabricName && !(name = wwnFrom(fabricName)))
        return -1;
    return events::changeFabric(adapter, port, name);
}

extern "C" int pqdsim_raise_event(uint32_t adapter, uint32_t port, uint8_t kind) {
    return events::raiseKind(adapter, port, kind);
}

extern "C" int pqdsim_events_drain(uint32_t timeoutMs) {
    return events::drain(std::chrono::milliseconds(timeoutMs)) ? 0 : -1;
}

extern "C" uint32_t pqdsim_event_registrations(uint32_t adapter) {
    return static_cast<uint32_t>(events::registrationCount(adapter));
}

extern "C" int pqdsim_publish_link(uint32_t adapter, uint32_t port, int up, char *error, size_t errorSize) {
    events::LinkChange change{adapter, port, {}, up != 0};
    std::string message;
    {
        auto lock = lockWorld();
        World &w = world();
        if (adapter < w.adapters.size() && port < w.adapters[adapter].ports.size())
            change.portWwn = w.adapters[adapter].ports[port].portWwn;
        else
            message = "the simulated world has no adapter " + std::to_string(adapter) + " port " +
                      std::to_string(port);
    }
    int reached = message.empty() ? events::publishLinkChange(change, message) : -1;
    if (reached < 0 && error && errorSize) {
        std::size_t n = std::min(message.size(), errorSize - 1);
        message.copy(error, n);
        error[n] = '\0';
    }
    return reached;
}

// The control interface of the events module: model changes that raise
// port events, the link change of the simulator commands, and waiting for
// deliveries.
#include <chrono>
#include <string>

#include "dispatch/event_delivery.h"
#include "dispatch/event_wire.h"
#include "events/port_changes.h"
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

// Cuts the message to what fits and always ends it: with size 8, at most seven characters and the
// NUL. A null or zero-sized buffer is left alone.
void copyMessage(const std::string &message, char *out, size_t size) {
    if (!out || !size)
        return;
    std::size_t n = std::min(message.size(), size - 1);
    message.copy(out, n);
    out[n] = '\0';
}

} // namespace

// changePort's 0 and 1 both become 0 here, so the caller cannot tell whether an event was raised;
// pqdsim_set_link passes them through.
extern "C" int pqdsim_set_port_state(uint32_t adapter, uint32_t port, uint32_t state) {
    return events::setPortState(adapter, port, state) < 0 ? -1 : 0;
}

extern "C" int pqdsim_remove_discovered(uint32_t adapter, uint32_t port, uint32_t discovered) {
    return events::removeDiscoveredPort(adapter, port, discovered) < 0 ? -1 : 0;
}

extern "C" int pqdsim_set_link(uint32_t adapter, uint32_t port, int up) {
    return events::setLink(adapter, port, up != 0);
}

// Both names are parsed before the model is touched. A port name already among the discovered
// ports gives 0 and changes nothing.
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
    // A null name skips the parse and keeps the current fabric name; a name that does not parse is
    // refused before any event.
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
    return pqdsim_publish_link_cause(adapter, port, up, nullptr, error, errorSize);
}

extern "C" const char *pqdsim_link_cause(size_t index) {
    auto cause = linkCauseAt(index);
    return cause ? linkCauseName(*cause) : nullptr;
}

extern "C" int pqdsim_publish_link_cause(uint32_t adapter, uint32_t port, int up, const char *cause, char *error,
                                         size_t errorSize) {
    // A null cause stands for a link failure; an unknown name stops here, with the link unchanged.
    // The cause moves counters only when the link goes down.
    std::optional<LinkCause> why = cause ? linkCauseNamed(cause) : LinkCause::LinkFailure;
    if (!why) {
        copyMessage(std::string("no link cause is called ") + cause, error, errorSize);
        return -1;
    }
    // An unusable wire does not stop the change, since registrations in this process can still be
    // reached. So a return of 0 or more may come with the reason in `error`; the text is copied
    // before setLink and replaced if that fails.
    std::string message;
    (void)events::wireUsable(message);
    copyMessage(message, error, errorSize);
    int reached = 0;
    if (events::setLink(adapter, port, up != 0, &reached, *why) < 0) {
        copyMessage("the simulated world has no adapter " + std::to_string(adapter) + " port " + std::to_string(port),
                    error, errorSize);
        return -1;
    }
    return reached;
}

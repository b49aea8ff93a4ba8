// The simulated adapters' event delivery: registrations, a queue of port
// events, and one delivery thread of the simulator's own that hands each
// event to the callbacks registered for its adapter, here and through the
// event wire (dispatch/event_wire.h) in the other processes of the state.
// The parts whose changes raise events include it; it includes none of
// them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "pqd/pqd.h"
#include "world/model.h"

namespace pqdsim::events {

// Kinds of port event the simulated adapters report (byte 21 of a record).
enum PortEventKind : uint8_t {
    kLinkDown = 1,
    kLinkUp = 2,
    kNewTarget = 3,
    kFabricChange = 4,
};

struct PortEvent {
    uint32_t adapter = 0;
    uint32_t port = 0;
    uint8_t kind = 0;
    Wwn portWwn{};
    uint32_t portFcId = 0;
};

struct Registration {
    uint32_t adapter = 0;
    uint32_t recordSize = 0;
    PQD_EventCallback callback = nullptr;
    void *context = nullptr;
};

// Adds a registration and returns its id (never 0); starts the delivery
// thread on first use.
uint32_t addRegistration(const Registration &registration);
// Ends a registration of `adapter`. Returns once no delivery to it is
// running and none can start; called from a delivery itself, it does not
// wait for that one. False when the adapter has no such registration.
bool removeRegistration(uint32_t adapter, uint32_t id);
// Ends every registration, as removeRegistration does.
void removeAllRegistrations();
std::size_t registrationCount(uint32_t adapter);

// Queues the event for every registration of its adapter at the time it is
// delivered; dropped at once (false) when the adapter has none.
bool raise(const PortEvent &event);
// Raises the event here and sends it over the event wire to the other
// processes of the state `state` (a state file; none when empty); returns
// the number of processes it reached, this one included when it has
// registrations for the adapter.
int announce(const PortEvent &event, const std::string &state);
// Waits until the queue is empty and no delivery runs; false on timeout.
bool drain(std::chrono::milliseconds timeout);

// Back to the start: the delivery thread is stopped, registrations and
// queued events forgotten.
void resetEvents();

} // namespace pqdsim::events

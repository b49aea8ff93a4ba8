// The event wire between processes. The simulated adapters stand for
// hardware that every process on the host shares, so the port event of a
// change one process makes must reach the registrations of the others.
// Each process whose adapters have event registrations listens on a
// datagram socket in the wire directory; an event is sent to every other
// socket there, with the state it belongs to, and each listener whose
// world has that state delivers it to its registrations. A process that
// was not listening when the change was made never hears of it.
//
// The directory is PQD_SIM_WIRE, else $XDG_RUNTIME_DIR/pqdsim, else
// /tmp/pqdsim-<uid>; an empty PQD_SIM_WIRE turns the wire off. It must be
// a directory of the user's own that nobody else can write.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "dispatch/event_delivery.h"

namespace pqdsim::events {

// A port event on the wire: the event, and the state file of the world it
// happened in.
struct WireEvent {
    PortEvent event;
    std::string state;
};

std::string encodeEvent(const WireEvent &e);
// Nothing for anything but a well-formed message.
std::optional<WireEvent> decodeEvent(std::string_view text);

// True when PQD_SIM_WIRE is set and empty.
bool wireTurnedOff();
// Whether the wire can be used; false with `error` when it is off or its
// directory is not safe to use.
bool wireUsable(std::string &error);

// Sends the event to every listener of other processes; returns how many
// it reached, or -1 with `error` set when the wire is off or unusable.
int publishEvent(const WireEvent &e, std::string &error);

// One process's listening end; its thread calls `deliver` for each event.
class WireListener {
  public:
    WireListener() = default;
    ~WireListener();
    WireListener(const WireListener &) = delete;
    WireListener &operator=(const WireListener &) = delete;

    // Starts listening; false with `error` set when the wire is off or
    // unusable (the simulator then works without it).
    bool start(std::function<void(const WireEvent &)> deliver, std::string &error);
    void stop();

  private:
    void run();

    int socket_ = -1;
    int stop_ = -1; // eventfd that ends the thread
    std::string path_;
    std::function<void(const WireEvent &)> deliver_;
    std::thread thread_;
};

} // namespace pqdsim::events

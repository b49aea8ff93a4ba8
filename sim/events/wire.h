// The event wire between processes. The simulated adapters stand for
// hardware that every process on the host shares, so a link change made by
// one process (krvadm sim link) must reach the simulated adapters of the
// others. Each process whose adapters have event registrations listens on a
// datagram socket in the wire directory; a change is sent to every socket
// there, and each listener applies it to its own world, which raises the
// event.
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

#include "world/model.h"

namespace pqdsim::events {

struct LinkChange {
    uint32_t adapter = 0;
    uint32_t port = 0;
    Wwn portWwn{}; // the change applies only to a port of this WWN
    bool up = false;
};

std::string encodeLinkChange(const LinkChange &change);
// Nothing for anything but a well-formed message.
std::optional<LinkChange> decodeLinkChange(std::string_view text);

// True when PQD_SIM_WIRE is set and empty.
bool wireTurnedOff();

// Sends the change to every listener; returns how many it reached, or -1
// with `error` set when the wire is off or unusable.
int publishLinkChange(const LinkChange &change, std::string &error);

// One process's listening end; its thread calls `apply` for each change.
class WireListener {
  public:
    WireListener() = default;
    ~WireListener();
    WireListener(const WireListener &) = delete;
    WireListener &operator=(const WireListener &) = delete;

    // Starts listening; false with `error` set when the wire is off or
    // unusable (the simulator then works without it).
    bool start(std::function<void(const LinkChange &)> apply, std::string &error);
    void stop();

  private:
    void run();

    int socket_ = -1;
    int stop_ = -1; // eventfd that ends the thread
    std::string path_;
    std::function<void(const LinkChange &)> apply_;
    std::thread thread_;
};

} // namespace pqdsim::events

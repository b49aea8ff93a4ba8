// The fabric an adapter port is logged in to, as its name server knows it:
// the ports registered there with their names, FC-4 types and features.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "world/model.h"

namespace pqdsim {

// One port registered with the name server.
struct RegisteredPort {
    uint32_t fcId = 0;
    Wwn portWwn{};
    Wwn nodeWwn{};
    const std::optional<std::string> *symbolicName = nullptr;
    Fc4Types fc4Types{};
    bool initiator = false; // an adapter's own port
    bool target = false;    // a port with a SCSI target behind it
};

// One node registered with the name server.
struct RegisteredNode {
    Wwn nodeWwn{};
    const std::optional<std::string> *symbolicName = nullptr;
};

struct NameServerView {
    std::vector<RegisteredPort> ports; // in world order, each port once
    std::vector<RegisteredNode> nodes; // each node once
};

// The port through which an adapter reaches its name server: its first
// online N_Port or NL_Port, or null.
Port *loginPort(Adapter &a);

// What the name server seen through `via` holds. A port with a fabric name
// sees every online port of the world on the same fabric and the online
// ports those discovered; a port without one sees itself and its own
// discovered ports. Views point into the world: use them under the lock.
NameServerView nameServerView(const World &w, const Adapter &a, const Port &via);

} // namespace pqdsim

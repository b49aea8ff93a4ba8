// The fabric an adapter port is logged in to, as its name server knows it:
// the ports registered there with their names, FC-4 types and features,
// indexed by what the name server looks them up by.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "world/model.h"

namespace pqdsim {

// One port registered with the name server.
struct RegisteredPort {
    uint32_t fcId = 0;
    Wwn portWwn{};
    Wwn nodeWwn{};
    std::optional<std::string> symbolicName;
    Fc4Types fc4Types{};
    bool initiator = false; // an adapter's own port
    bool target = false;    // a port with a SCSI target behind it
};

// One node registered with the name server.
struct RegisteredNode {
    Wwn nodeWwn{};
    std::optional<std::string> symbolicName;
};

struct WwnHash {
    std::size_t operator()(const Wwn &w) const;
};

// What one name server holds: each port once (the first registration of a
// port WWN counts), each node once, in world order.
class NameServerView {
  public:
    void addPort(RegisteredPort port);
    // A node's name is taken from the first registration that gives one.
    void addNode(const Wwn &wwn, const std::optional<std::string> &name);

    const std::vector<RegisteredPort> &ports() const { return ports_; }
    // The first port registered with this address, or null.
    const RegisteredPort *portById(uint32_t fcId) const;
    const RegisteredNode *node(const Wwn &wwn) const;

  private:
    std::vector<RegisteredPort> ports_;
    std::vector<RegisteredNode> nodes_;
    std::unordered_map<Wwn, std::size_t, WwnHash> portsByWwn_;
    std::unordered_map<uint32_t, std::size_t> portsById_;
    std::unordered_map<Wwn, std::size_t, WwnHash> nodesByWwn_;
};

// The port through which an adapter reaches its name server: its first
// online N_Port or NL_Port, or null.
Port *loginPort(Adapter &a);

// What the name server seen through `via` holds. A port with a fabric name
// sees every online port of the world on the same fabric and the online
// ports those discovered; a port without one sees itself and its own
// discovered ports. The view is made once and kept until the model
// changes; use it under the world lock.
const NameServerView &nameServerView(const World &w, const Adapter &a, const Port &via);

} // namespace pqdsim

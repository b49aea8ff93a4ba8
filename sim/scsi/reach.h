// Finding the remote port an exchange goes to: among the ports the
// adapter's own ports discovered, reached through an online own port.
#pragma once

#include <functional>

#include "pqd/pqd.h"
#include "world/model.h"

namespace pqdsim {

// 0 with `out` set; HBA_STATUS_ERROR_ILLEGAL_WWN when no discovered port
// matches; HBA_STATUS_ERROR when the matching port or the own port it was
// discovered through is not online, so the exchange cannot be made.
HBA_STATUS reachRemote(Adapter &a, const std::function<bool(const RemotePort &)> &matches, RemotePort *&out);

// The same for the target port with this port WWN;
// HBA_STATUS_ERROR_NOT_A_TARGET when the port does not serve FCP.
HBA_STATUS reachTarget(Adapter &a, const Wwn &portWwn, RemotePort *&out);

} // namespace pqdsim

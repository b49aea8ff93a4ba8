// The LUNs of the targets as a part of the model: read from the "luns" of
// each discovered port of the world file, and the SCSI statuses a test
// holds for a LUN (kept in this process), which the LUN's next commands
// answer with instead of running.
#pragma once

#include <cstdint>
#include <optional>

#include "world/model.h"

namespace pqdsim::scsi {

// Queues `count` answers of `status` for the LUN.
void holdStatus(Adapter &a, const RemotePort &target, uint64_t fcpLun, uint8_t status, uint32_t count);
// The next status held for the LUN, taken.
std::optional<uint8_t> takeHeldStatus(Adapter &a, const RemotePort &target, uint64_t fcpLun);

} // namespace pqdsim::scsi

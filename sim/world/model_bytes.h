// The saved form of the world's own records, for the parts that save them:
// a discovered port with its LUNs, RNID management information, each
// described once for both its save and its load.
#pragma once

#include "state/record_fields.h"
#include "world/model.h"

namespace pqdsim::saved {

inline constexpr std::size_t kMaxText = 255;
inline constexpr std::size_t kMaxNaa = 16;

using state::field;
using state::fields;
using state::nested;

inline constexpr auto kLun = fields(
    field(&Lun::number), field(&Lun::fcpLun), field(&Lun::peripheralType), field(&Lun::vendor, kMaxText),
    field(&Lun::product, kMaxText), field(&Lun::revision, kMaxText), field(&Lun::serialNumber, kMaxText),
    field(&Lun::naa, kMaxNaa), field(&Lun::blocks), field(&Lun::blockSize), field(&Lun::attached));

inline constexpr auto kManagementInfo =
    fields(field(&ManagementInfo::wwn), field(&ManagementInfo::unitType), field(&ManagementInfo::portId),
           field(&ManagementInfo::attachedNodes), field(&ManagementInfo::ipVersion), field(&ManagementInfo::udpPort),
           field(&ManagementInfo::ipAddress), field(&ManagementInfo::reserved), field(&ManagementInfo::topologyFlags));

inline constexpr auto kRemotePort =
    fields(field(&RemotePort::nodeWwn), field(&RemotePort::portWwn), field(&RemotePort::fcId),
           field(&RemotePort::type), field(&RemotePort::state), field(&RemotePort::classOfService),
           field(&RemotePort::fc4Types), field(&RemotePort::symbolicName, kMaxText),
           field(&RemotePort::nodeSymbolicName, kMaxText), field(&RemotePort::scsiTarget),
           nested(&RemotePort::luns, kLun), field(&RemotePort::binding, static_cast<std::size_t>(Binding::ToWwn)),
           nested(&RemotePort::rnid, kManagementInfo));

} // namespace pqdsim::saved

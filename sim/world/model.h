// The simulated world: adapters, their ports, what each port sees on its
// fabric, and the targets and LUNs behind them, as the world file gives
// them. The parts of the model keep the rest of each adapter (world/part.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "world/part.h"

namespace pqdsim {

using Wwn = std::array<uint8_t, 8>;
// FC-4 types as the name server and the HBA API carry them: eight
// big-endian words, type t at bit t % 32 of word t / 32.
using Fc4Types = std::array<uint8_t, 32>;

constexpr uint8_t kFc4TypeFcp = 8;

inline void setFc4Type(Fc4Types &types, uint8_t type) {
    types[(type / 32) * 4 + 3 - (type % 32) / 8] |= static_cast<uint8_t>(1u << (type % 8));
}
inline bool hasFc4Type(const Fc4Types &types, uint8_t type) {
    return (types[(type / 32) * 4 + 3 - (type % 32) / 8] >> (type % 8)) & 1u;
}

// SCSI peripheral device types the operating system names LUNs by.
constexpr uint32_t kPeripheralDisk = 0x00;
constexpr uint32_t kPeripheralTape = 0x01;

// A logical unit of a target port: its address, what INQUIRY reports of it
// and its capacity.
struct Lun {
    uint64_t number = 0; // the OS LUN (host:channel:target:LUN)
    // The eight-byte SAM LUN the target answers to, FCP_LUN byte 0 as the
    // most significant byte: LUN 5 of peripheral addressing is
    // 0x0005000000000000, as the target mappings report it.
    uint64_t fcpLun = 0;
    uint32_t peripheralType = kPeripheralDisk;
    std::string vendor, product, revision; // standard INQUIRY data
    std::string serialNumber;              // unit serial number page
    std::vector<uint8_t> naa;              // NAA designator of the device identification page
    uint64_t blocks = 0;                   // capacity in logical blocks
    uint32_t blockSize = 512;
    bool attached = true; // the OS made a device of it; else the mappings name none
};

// RNID management information: what a node reports of itself in the
// general topology discovery format.
struct ManagementInfo {
    Wwn wwn{};
    uint32_t unitType = 0; // associated type
    uint32_t portId = 0;   // physical port number
    uint32_t attachedNodes = 0;
    uint16_t ipVersion = 0;
    uint16_t udpPort = 0;
    std::array<uint8_t, 16> ipAddress{};
    uint16_t reserved = 0;
    uint16_t topologyFlags = 0;
};

// How the driver persistently binds a target, if it does.
enum class Binding { None, ToDid, ToWwn };

// A port the adapter port discovered on its fabric or loop.
struct RemotePort {
    Wwn nodeWwn{};
    Wwn portWwn{};
    uint32_t fcId = 0;
    uint32_t type = 0;  // HBA_PORTTYPE_*
    uint32_t state = 0; // HBA_PORTSTATE_*
    uint32_t classOfService = 0;
    Fc4Types fc4Types{};
    // What the name server holds for its port and its node; nothing when
    // none was registered.
    std::optional<std::string> symbolicName;
    std::optional<std::string> nodeSymbolicName;
    int32_t scsiTarget = -1; // SCSI target id the driver gave it, -1 none
    std::vector<Lun> luns;
    Binding binding = Binding::None;
    ManagementInfo rnid; // what it answers to RNID
};

// One port of an adapter.
struct Port {
    Wwn nodeWwn{};
    Wwn portWwn{};
    Wwn fabricName{};
    uint32_t fcId = 0;
    uint32_t type = 0;
    uint32_t state = 0;
    uint32_t classOfService = 0;
    Fc4Types supportedFc4Types{};
    Fc4Types activeFc4Types{};
    uint32_t supportedSpeed = 0;
    uint32_t speed = 0;
    uint32_t maxFrameSize = 0;
    uint32_t scsiHost = 0; // the SCSI host the driver made of the port
    std::optional<std::string> symbolicName; // the name server's record for this port
    std::vector<RemotePort> discovered;
    bool discoveredChanged = false; // ports joined or left since the world began
};

// One adapter function as the driver serves it.
struct Adapter {
    uint32_t index = 0; // in the world
    std::string manufacturer, serialNumber, model, modelDescription;
    Wwn nodeWwn{};
    std::optional<std::string> nodeSymbolicName; // the name server's record for the node
    std::string hardwareVersion, driverVersion, optionRomVersion;
    std::string firmwareVersion; // what the world gives; a running firmware reports its own
    uint32_t vendorSpecificId = 0;
    std::string driverName; // directory under /proc/scsi
    uint32_t pciId = 0;     // device id in the upper 16 bits, vendor id below
    uint32_t pciBus = 0, pciDevice = 0, pciFunction = 0;
    uint32_t driverInstance = 0;
    std::vector<Port> ports;
    // Every change of what the adapter sees counts up `generation`; a
    // refresh brings `refreshed` (this process's) up to it. Attribute
    // queries in between report stale data.
    uint64_t generation = 0;
    uint64_t refreshed = 0;
    // The pieces of the parts, by their slot.
    std::vector<std::unique_ptr<PartState>> parts;
};

struct World {
    std::vector<Adapter> adapters;
    bool initialised = false; // between InitDiagEnv and FreeDiagEnv, in this process
    uint64_t id = 0;          // tells apart the worlds loaded one after another
};

} // namespace pqdsim

// The simulated world: adapters, their ports, what each port sees on its
// fabric, and the targets and LUNs behind them. Every operation of the
// simulated adapter access library answers from this model.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pqdsim {

using Wwn = std::array<uint8_t, 8>;
using Fc4Types = std::array<uint8_t, 32>;

// A logical unit of a target port.
struct Lun {
    uint64_t number = 0;
};

// A port the adapter port discovered on its fabric or loop.
struct RemotePort {
    Wwn nodeWwn{};
    Wwn portWwn{};
    uint32_t fcId = 0;
    uint32_t type = 0;  // HBA_PORTTYPE_*
    uint32_t state = 0; // HBA_PORTSTATE_*
    uint32_t classOfService = 0;
    Fc4Types fc4Types{};
    std::string symbolicName;     // what the name server answers for its port
    std::string nodeSymbolicName; // and for its node
    int32_t scsiTarget = -1;      // SCSI target id the driver gave it, -1 none
    std::vector<Lun> luns;
};

// Port counters; they grow with simulated traffic.
struct PortCounters {
    int64_t secondsSinceLastReset = 0;
    int64_t txFrames = 0, txWords = 0, rxFrames = 0, rxWords = 0;
    int64_t lipCount = 0, nosCount = 0, errorFrames = 0, dumpedFrames = 0;
    int64_t linkFailureCount = 0, lossOfSyncCount = 0, lossOfSignalCount = 0;
    int64_t primitiveSeqProtocolErrCount = 0, invalidTxWordCount = 0, invalidCRCCount = 0;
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
    std::string symbolicName; // the name server's record for this port
    std::vector<RemotePort> discovered;
    PortCounters counters;
};

// One adapter function as the driver serves it.
struct Adapter {
    std::string manufacturer, serialNumber, model, modelDescription;
    Wwn nodeWwn{};
    std::string nodeSymbolicName; // the name server's record for the node
    std::string hardwareVersion, driverVersion, optionRomVersion, firmwareVersion;
    uint32_t vendorSpecificId = 0;
    std::string driverName; // directory under /proc/scsi
    uint32_t pciId = 0;     // device id in the upper 16 bits, vendor id below
    uint32_t pciBus = 0, pciDevice = 0, pciFunction = 0;
    uint32_t driverInstance = 0;
    uint32_t scsiHost = 0;
    std::vector<Port> ports;
};

struct World {
    std::vector<Adapter> adapters;
    bool initialised = false; // between InitDiagEnv and FreeDiagEnv
};

} // namespace pqdsim

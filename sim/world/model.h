// The simulated world: adapters, their ports, what each port sees on its
// fabric, and the targets and LUNs behind them. Every operation of the
// simulated adapter access library answers from this model.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "flash/flash_device.h"
#include "image_builder.h"
#include "memory/adapter_memory.h"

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
    // SCSI statuses the next commands answer with instead of executing
    // (BUSY, TASK SET FULL), queued through the control interface.
    std::deque<uint8_t> heldStatuses;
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
    int32_t scsiTarget = -1;      // SCSI target id the driver gave it, -1 none
    std::vector<Lun> luns;
    Binding binding = Binding::None;
    ManagementInfo rnid; // what it answers to RNID
};

// Port counters; they grow with simulated traffic. The seconds count from
// `since`, when the world was loaded, on top of the value the world gives.
struct PortCounters {
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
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
    std::optional<std::string> symbolicName; // the name server's record for this port
    std::vector<RemotePort> discovered;
    PortCounters counters;
};

// An event waiting in an adapter's event buffer.
struct PendingEvent {
    uint32_t code = 0;                // HBA_EVENT_*
    std::array<uint32_t, 4> info{};   // the event's four information words
};

// What the world tells of an adapter's firmware and board.
struct FirmwareSettings {
    uint16_t jedecId = 0x12;                    // chip identifier in the revision data
    bool revisionGiven = false;                 // revisionWords given by the world
    std::array<uint32_t, 2> revisionWords{};    // words 2 and 3 of the revision data
    std::array<uint32_t, 2> maxSramSize{0x3FFFC, 0};
    std::array<uint8_t, 8> selfTest{};          // left at 0xA4 by every restart
    uint32_t readyReads = 1;                    // status reads after a restart until bit 22; 0 never
    uint32_t runningReads = 1;                  // further reads until bit 23; 0 never
    std::array<uint8_t, 6> ieeeAddress{};       // configuration region 16
    std::array<uint32_t, 2> ula{};              // the ULA address words
    uint32_t memorySize = AdapterMemory::kDefaultRamSize;
    std::map<uint32_t, std::vector<uint8_t>> regions; // configuration region contents given
};

// A relative image the firmware is receiving through the download command:
// where it goes in flash and what has come of it. Its length word is
// programmed last, once the image has been checked, so that an image cut
// short never joins the chain.
struct ImageDownload {
    uint32_t offset = 0; // in flash
    uint32_t length = 0; // bytes the first command announced
    uint32_t programId = 0, secondWord = 0;
    uint32_t received = 0;
    std::array<uint8_t, 4> lengthWord{}; // the image's first four bytes, held back
    uint32_t restart = 0;                // the firmware start it belongs to (BoardState::restarts)
};

// The running firmware and its board; made afresh when the world is loaded.
struct BoardState {
    uint32_t environment = 1;             // last SetBrdEnv value
    bool starting = false;                // restarted, not yet showing bit 23
    uint32_t statusReads = 0;             // status register reads since the restart
    uint32_t restarts = 0;
    uint32_t restartFlags = 0;            // word 1 of the last restart command
    std::array<uint32_t, 64> registers{}; // by offset / 4
    std::deque<uint32_t> scriptedStatus;  // status register values answered first
    std::array<uint32_t, 2> ula{};
    std::map<uint32_t, std::vector<uint8_t>> regions; // the configuration area
    bool linkDown = false;
    std::vector<uint32_t> portStatesBeforeDown;
    bool serviceRestart = false;          // restarted in environment 2, which it has kept since
    std::optional<ImageDownload> download;
};

// Power cuts armed through the control interface: the count of coming
// calls of each kind up to the one that cuts, 0 when none is armed.
struct PowerCuts {
    uint32_t blockCommands = 0; // flash and download commands carrying a block
    uint32_t memoryWrites = 0;
};

// What the world places in the adapter's flash and RAM.
struct FlashContents {
    uint32_t size = 0; // bytes of flash; 0: the adapter has none
    std::vector<korvan::imagebuild::RelativeImage> images;      // chained from 0x20000 in this order
    std::vector<korvan::imagebuild::RelativeImage> ramPrograms; // loaded at their link addresses
};

// One adapter function as the driver serves it.
struct Adapter {
    std::string manufacturer, serialNumber, model, modelDescription;
    Wwn nodeWwn{};
    std::optional<std::string> nodeSymbolicName; // the name server's record for the node
    std::string hardwareVersion, driverVersion, optionRomVersion, firmwareVersion;
    uint32_t vendorSpecificId = 0;
    std::string driverName; // directory under /proc/scsi
    uint32_t pciId = 0;     // device id in the upper 16 bits, vendor id below
    uint32_t pciBus = 0, pciDevice = 0, pciFunction = 0;
    uint32_t driverInstance = 0;
    uint32_t scsiHost = 0;
    std::vector<Port> ports;
    // Every change of what the adapter sees counts up `generation`; a
    // refresh brings `refreshed` up to it. Attribute queries in between
    // report stale data.
    uint64_t generation = 0;
    uint64_t refreshed = 0;
    std::deque<PendingEvent> events; // oldest first, bounded
    FirmwareSettings firmware;
    AdapterMemory memory;
    BoardState board;
    FlashContents flashContents;
    std::shared_ptr<FlashDevice> flash; // made at power-on, mapped into memory
    PowerCuts powerCuts;
    ManagementInfo rnid; // set and read through SetRNIDMgmtInfo, GetRNIDMgmtInfo
};

struct World {
    std::vector<Adapter> adapters;
    bool initialised = false; // between InitDiagEnv and FreeDiagEnv
    uint64_t id = 0;          // tells apart the worlds loaded one after another
    // Counts up with every change of what a name server sees: link states,
    // discovered ports, fabric names.
    uint64_t fabricRevision = 0;
};

} // namespace pqdsim

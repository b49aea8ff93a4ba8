// The operating-system devices the driver gives the world's LUNs: a disk
// (sdX, block) or tape (stN, character) node and a generic node (sgN) each,
// numbered in world order (adapters, ports, discovered ports with a SCSI
// target, LUNs) as the kernel would number them on a fresh boot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "world/model.h"

namespace pqdsim {

struct DeviceNumber {
    uint32_t major = 0, minor = 0;
};

struct LunDevice {
    uint32_t host = 0;   // the SCSI host number of the port that discovered it
    int32_t target = 0;  // the SCSI target id the driver gave the port
    uint32_t lun = 0;    // the OS LUN number
    bool tape = false;
    std::string node;    // "sdb", "st0"
    DeviceNumber number;
    std::string generic; // "sg1"
    DeviceNumber genericNumber;
    uint64_t bytes = 0;  // the size of a disk, 0 for a tape
};

// Every LUN that a 32-bit SCSI address can name.
std::vector<LunDevice> lunDevices(const World &w);

// The kernel's disk name for the k-th disk: sda .. sdz, sdaa ...
std::string diskName(std::size_t k);
// The kernel's device number for the k-th disk.
DeviceNumber diskNumber(std::size_t k);

} // namespace pqdsim

// The operating-system devices of a SCSI device, found as lsscsi finds
// them: from its sysfs directory /sys/class/scsi_device/H:C:T:L/device, by
// the entries of block/ and scsi_tape/ (sdX, stN; or the older block:sdX
// and scsi_tape:stN links) and of scsi_generic/ (sgN; or scsi_generic:sgN),
// and the size of its block device (block/sdX/size, 512-byte sectors).
// Under the file root in force (KORVAN_ROOT).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace krvadm {

struct ScsiAddress {
    uint64_t host = 0, channel = 0, target = 0, lun = 0;
};

struct HostDevices {
    std::string device;  // "/dev/sdc", "/dev/st0"; empty when the host has none
    std::string generic; // "/dev/sg2"; empty when none
    std::optional<uint64_t> bytes; // the block device's size
};

HostDevices hostDevices(const ScsiAddress &address);

} // namespace krvadm

// Helpers shared by the OS device name operations.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pqd/pqd.h"

namespace korvan {

// The fields of a ScsiDeviceAddress, taken from the record before the field
// that holds it is overwritten by the name.
struct DeviceAddress {
    std::string driverName;
    int32_t instance = 0;
    int32_t target = -1;
    int32_t lun = -1;
    int32_t hostNo = 0;
};

// Reads the record byte-wise (it lies inside a text field); the driver name
// is bounded to `nameLimit` characters.
DeviceAddress readDeviceAddress(const void *record, std::size_t nameLimit);

// The first host number n (0..511) whose procfs file "/proc/scsi/<driver>/n"
// opens as a regular file, or nothing. A driver name that is empty, "." or
// "..", or holds a '/' names no driver directory and finds nothing.
std::optional<int32_t> firstProcfsHost(std::string_view driverName);

// The procfs name of the host, target or LUN: "/proc/scsi/<driver>/<host>"
// then ",<target>" and ",<lun>" in lower-case hexadecimal while they are
// not -1. Written into the 256-byte field; false (field empty) when the
// name would not fit.
bool writeProcfsName(char *field, std::string_view driverName, int32_t host, int32_t target, int32_t lun);

// The procfs name of the older generation: the driver's first host number
// plus the instance, then target and LUN while present. False with the
// field empty when there is no first host or the name would not fit.
bool writeProcfsNameOf(char *field, const DeviceAddress &address, std::optional<int32_t> firstHost);

// Whether the driver version names the older generation (major 7 or below).
bool isOlderDriver(uint32_t major);

struct DriverVersion {
    uint32_t major = 0, minor = 0, sub = 0;
};
DriverVersion driverVersionOf(uint32_t adapter);

// A LUN as sysfs names it: "<host>:0:<target>:<lun>".
struct LunAddress {
    int32_t host, target, lun;
    bool operator==(const LunAddress &) const = default;
};

// The directory of every LUN's sysfs entries, "/sys/class/scsi_device"
// under the root in force.
std::string scsiDevicesDirectory();

// Room for the path of one of a LUN's entries below that directory.
using LunEntryPath = std::array<char, 96>;

// "<host>:0:<target>:<lun><tail>" in `path`, which it returns; `tail` is
// one of the few fixed entry names, short enough to fit.
const char *lunEntryPath(LunEntryPath &path, LunAddress lun, std::string_view tail);

// The device number and kind (KORVAN_DEV_BLOCK, KORVAN_DEV_TAPE) of a LUN.
struct DevNumber {
    uint32_t major = 0, minor = 0, kind = 0;
};

// The LUN's device number from its sysfs dev file (block/dev, else
// tape/dev), read relative to the open scsi_device directory.
std::optional<DevNumber> readDevNumber(int scsiDevices, LunAddress lun);

// Driver 8.1: writes "/dev/<device>" from the first "block:" or
// "scsi_tape:" entry of the LUN's sysfs device directory, read relative to
// the open scsi_device directory; false when there is none (out untouched).
bool writeSysfsLinkName(char *out, int scsiDevices, LunAddress lun);

// Writes "/dev/<entry>" into the 256-byte field.
void writeDevName(char *out, std::string_view entry);

// Whether a /dev entry whose type the directory reports as `type` (a d_type
// value) can be the node of a LUN of `kind`: a block device for a disk, a
// character device for a tape, or an entry of unreported type. Links,
// directories and everything else are passed over.
bool isDevCandidate(unsigned char type, uint32_t kind);

// When a file of mode `mode` (st_mode) is a node of `kind`: true with the
// major and minor of its device number `device` (st_rdev).
bool nodeNumber(mode_t mode, dev_t device, uint32_t kind, uint32_t &major, uint32_t &minor);

// Whether an entry name leaves room for "/dev/" before it in the field: a
// name that would not fit whole is never reported cut.
bool fitsDevName(std::string_view entry);

} // namespace korvan

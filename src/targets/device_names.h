// Helpers shared by the OS device name operations.
#pragma once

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
// opens, or nothing. A driver name that is empty, "." or "..", or holds a
// '/' names no driver directory and finds nothing.
std::optional<int32_t> firstProcfsHost(std::string_view driverName);

// The procfs name of the host, target or LUN: "/proc/scsi/<driver>/<host>"
// then ",<target>" and ",<lun>" in lower-case hexadecimal while they are
// not -1. Written into the 256-byte field; false (field empty) when the
// name would not fit.
bool writeProcfsName(char *field, std::string_view driverName, int32_t host, int32_t target, int32_t lun);

// Whether the driver version names the older generation (major 7 or below).
bool isOlderDriver(uint32_t major);

} // namespace korvan

struct stat;

namespace korvan {

// Whether a /dev entry whose type the directory reports as `type` (a d_type
// value) can be the node of a LUN of `kind`: a block device for a disk, a
// character device for a tape, or an entry of unreported type. Links,
// directories and everything else are passed over.
bool isDevCandidate(unsigned char type, uint32_t kind);

// When the file status is a node of `kind`: true with its device number.
bool nodeNumber(const struct stat &status, uint32_t kind, uint32_t &major, uint32_t &minor);

} // namespace korvan

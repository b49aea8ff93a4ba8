// Device names of the older driver generation: the driver's procfs files.
#include <fcntl.h>

#include <cstdio>
#include <cstring>

#include "korvan/targets.h"
#include "platform/regular_file.h"
#include "platform/root_path.h"
#include "targets/device_names.h"

namespace korvan {

namespace {

// Builds the procfs paths of older drivers. readDeviceAddress takes the fields out of a raw
// record, firstProcfsHost finds the lowest host number with a file in the driver's directory, and
// writeProcfsNameOf adds the instance to it before writeProcfsName formats the path. Without a
// host, or with a path too long for the field, the field becomes empty and the result is false.
constexpr int32_t kProcfsHosts = 512;
constexpr uint32_t kLastOlderMajor = 7;
constexpr const char *kProcScsi = "/proc/scsi/";

// The name becomes one component of a path, so a dot name or a slash would lead out of the
// driver's own directory.
bool namesDriverDirectory(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

} // namespace

bool isOlderDriver(uint32_t major) { return major <= kLastOlderMajor; }

DeviceAddress readDeviceAddress(const void *record, std::size_t nameLimit) {
    const auto *bytes = static_cast<const char *>(record);
    DeviceAddress out;
    out.driverName.assign(bytes, strnlen(bytes, nameLimit));
    // Copies the bytes because the record comes as a void pointer that may not be aligned for an
    // int32_t.
    auto word = [bytes](std::size_t offset) {
        int32_t value = 0;
        std::memcpy(&value, bytes + offset, sizeof value);
        return value;
    };
    out.instance = word(offsetof(ScsiDeviceAddress, instance));
    out.target = word(offsetof(ScsiDeviceAddress, target));
    out.lun = word(offsetof(ScsiDeviceAddress, lun));
    out.hostNo = word(offsetof(ScsiDeviceAddress, hostNo));
    return out;
}

std::optional<int32_t> firstProcfsHost(std::string_view driverName) {
    if (!namesDriverDirectory(driverName))
        return std::nullopt;
    // Every probe opens a file of one directory: resolve the directory once.
    // A directory that cannot be reached holds no file that would open.
    std::string directory = rootedPath(std::string(kProcScsi).append(driverName));
    Descriptor dir(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return std::nullopt;
    // Tries 0 to 511 in rising order, so the first hit is the lowest number.
    for (int32_t n = 0; n < kProcfsHosts; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "%d", n);
        // Never blocks, whatever kind of file sits there; only the host's
        // regular file counts.
        if (openRegularFile(name, O_RDONLY, 0, dir.get()))
            return n;
    }
    return std::nullopt;
}

bool writeProcfsNameOf(char *field, const DeviceAddress &address, std::optional<int32_t> firstHost) {
    if (!firstHost) {
        field[0] = '\0';
        return false;
    }
    // Adds as unsigned because signed overflow is undefined. Instance 1 with first host 4 gives
    // host 5.
    auto host = static_cast<int32_t>(static_cast<uint32_t>(address.instance) + static_cast<uint32_t>(*firstHost));
    return writeProcfsName(field, address.driverName, host, address.target, address.lun);
}

bool writeProcfsName(char *field, std::string_view driverName, int32_t host, int32_t target, int32_t lun) {
    char name[KORVAN_OS_DEVICE_NAME_SIZE + 32];
    auto driverLength = static_cast<int>(driverName.size());
    const char *driver = driverName.data();
    int n = 0;
    // The host is decimal, target and LUN are hexadecimal: host 5, target 10, LUN 1 ends in
    // "5,a,1". A target of -1 drops the LUN too, whatever its value.
    if (target == -1)
        n = std::snprintf(name, sizeof name, "%s%.*s/%d", kProcScsi, driverLength, driver, host);
    else if (lun == -1)
        n = std::snprintf(name, sizeof name, "%s%.*s/%d,%x", kProcScsi, driverLength, driver, host,
                          static_cast<unsigned>(target));
    else
        n = std::snprintf(name, sizeof name, "%s%.*s/%d,%x,%x", kProcScsi, driverLength, driver, host,
                          static_cast<unsigned>(target), static_cast<unsigned>(lun));
    // snprintf returns the length it needed, so a truncated path is caught here as well. A length
    // equal to the field size fails because the terminator would not fit.
    if (n <= 0 || n >= KORVAN_OS_DEVICE_NAME_SIZE) {
        field[0] = '\0';
        return false;
    }
    std::memcpy(field, name, static_cast<std::size_t>(n) + 1);
    return true;
}

} // namespace korvan

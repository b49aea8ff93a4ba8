// OS device names of ports and LUNs, by driver generation.
#include <cstdio>
#include <cstring>

#include "korvan/frame.h"
#include "korvan/targets.h"
#include "targets/device_names.h"

namespace {

using korvan::DeviceAddress;

constexpr std::size_t kNameLimit = KORVAN_OS_DEVICE_NAME_SIZE - 1;
constexpr const char *kSysfsHostFormat = "/sys/class/scsi_host/host%d";
// Driver generation 8 names LUNs by /dev scan in 8.0 and by sysfs links in
// 8.1; later versions have no method.
constexpr uint32_t kLunNamingMajor = 8;
constexpr uint32_t kDevScanMinor = 0;
constexpr uint32_t kSysfsLinkMinor = 1;

struct DriverVersion {
    uint32_t major = 0, minor = 0, sub = 0;
};

DriverVersion driverVersion(uint32_t adapter) {
    DriverVersion v;
    getDrvVer(adapter, &v.major, &v.minor, &v.sub);
    return v;
}

// The procfs name of the older generation: the driver's first host number
// plus the instance, then target and LUN while present.
bool procfsName(char *out, const DeviceAddress &address) {
    std::optional<int32_t> first = korvan::firstProcfsHost(address.driverName);
    if (!first) {
        out[0] = '\0';
        return false;
    }
    auto host = static_cast<int32_t>(static_cast<uint32_t>(address.instance) + static_cast<uint32_t>(*first));
    return korvan::writeProcfsName(out, address.driverName, host, address.target, address.lun);
}

} // namespace

extern "C" int getOSDevName(char *out, const char *name, int32_t instance, int32_t target, int32_t lun,
                            uint32_t adapter, const ScsiDeviceAddress *record) {
    if (!out)
        return 1;
    DriverVersion version = driverVersion(adapter);
    if (!korvan::isOlderDriver(version.major)) {
        if (!record)
            return 1;
        int32_t host = korvan::readDeviceAddress(record, 0).hostNo;
        std::snprintf(out, KORVAN_OS_DEVICE_NAME_SIZE, kSysfsHostFormat, host);
        return 0;
    }
    DeviceAddress address;
    if (name)
        address.driverName.assign(name, strnlen(name, kNameLimit));
    address.instance = instance;
    address.target = target;
    address.lun = lun;
    return procfsName(out, address) ? 0 : 1;
}

extern "C" void getTargetOSDevName(char *field, uint32_t adapter, const ScsiDeviceAddress *record) {
    DriverVersion version = driverVersion(adapter);
    if (!record || !field)
        return;
    DeviceAddress address = korvan::readDeviceAddress(record, kNameLimit);
    if (korvan::isOlderDriver(version.major)) {
        field[0] = '\0';
        (void)procfsName(field, address);
        return;
    }
    if (version.major != kLunNamingMajor)
        return;
    if (version.minor == kDevScanMinor)
        (void)getLnxOsDevName(field, address.hostNo, address.target, address.lun);
    else if (version.minor == kSysfsLinkMinor)
        (void)getLnxOsDevName8_1(field, address.hostNo, address.target, address.lun);
}

extern "C" char *skipWhiteSpace(char *text) {
    if (!text)
        return text;
    while (*text == ' ' || *text == '\t')
        ++text;
    return text;
}

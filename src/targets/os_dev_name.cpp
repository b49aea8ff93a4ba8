// OS device names of ports and LUNs, by driver generation.
#include <cstdio>
#include <cstring>

#include "korvan/frame.h"
#include "korvan/targets.h"
#include "targets/device_names.h"
#include "targets/lun_name_search.h"

namespace korvan {

// Chooses device names by driver generation. A port is named here: newer drivers get a sysfs host
// path built from the record's host number, older ones a procfs path built from the driver name
// and instance. A LUN is named by a LunNameSearch that lives for that one call.
DriverVersion driverVersionOf(uint32_t adapter) {
    DriverVersion v;
    getDrvVer(adapter, &v.major, &v.minor, &v.sub);
    return v;
}

} // namespace korvan

namespace {

using korvan::DeviceAddress;

constexpr std::size_t kNameLimit = KORVAN_OS_DEVICE_NAME_SIZE - 1;
constexpr const char *kSysfsHostFormat = "/sys/class/scsi_host/host%d";

} // namespace

extern "C" int getOSDevName(char *out, const char *name, int32_t instance, int32_t target, int32_t lun,
                            uint32_t adapter, const ScsiDeviceAddress *record) {
    if (!out)
        return 1;
    korvan::DriverVersion version = korvan::driverVersionOf(adapter);
    if (!korvan::isOlderDriver(version.major)) {
        // The host number comes only from the record, so without one the call returns 1 and leaves
        // out untouched.
        if (!record)
            return 1;
        // A name limit of 0 reads no driver name; only the host number is used.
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
    // An empty driver name has no host, so out becomes empty and the result is 1.
    return korvan::writeProcfsNameOf(out, address, korvan::firstProcfsHost(address.driverName)) ? 0 : 1;
}

extern "C" void getTargetOSDevName(char *field, uint32_t adapter, const ScsiDeviceAddress *record) {
    korvan::LunNameSearch().nameLun(field, adapter, record);
}

extern "C" char *skipWhiteSpace(char *text) {
    if (!text)
        return text;
    while (*text == ' ' || *text == '\t')
        ++text;
    return text;
}

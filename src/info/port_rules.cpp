/*
 * Rewrites two text fields of a queried port record in place. Each rule asks another routine for
 * the name and zeroes the whole field when none comes, so no earlier bytes stay behind.
 */
#include "info/port_rules.h"

#include <cstddef>
#include <cstring>

#include "korvan/info.h"
#include "korvan/targets.h"

namespace korvan {

namespace {

// Words of the locator the name rule passes on, by their byte positions.
int32_t locatorWord(const char *field, std::size_t offset) {
    int32_t value = 0;
    // The field is plain text storage, so copying bytes avoids any alignment or aliasing demand on
    // the offset.
    std::memcpy(&value, field + offset, sizeof value);
    return value;
}

} // namespace

bool reachesNameServer(HBA_PORTSTATE state, HBA_PORTTYPE type) {
    if (state == HBA_PORTSTATE_OFFLINE || state == HBA_PORTSTATE_LINKDOWN)
        return false;
    return type == HBA_PORTTYPE_NPORT || type == HBA_PORTTYPE_NLPORT;
}

void applyOsDeviceNameRule(uint32_t adapter, HBA_PORTATTRIBUTES &port) {
    char *field = port.OSDeviceName;
    // Taken before the call below, which is given this same field as its output.
    int32_t instance = locatorWord(field, offsetof(ScsiDeviceAddress, instance));
    int32_t target = locatorWord(field, offsetof(ScsiDeviceAddress, target));
    int32_t lun = locatorWord(field, offsetof(ScsiDeviceAddress, lun));
    const auto *record = reinterpret_cast<const ScsiDeviceAddress *>(field);
    if (getOSDevName(field, field, instance, target, lun, adapter, record) != 0)
        std::memset(field, 0, sizeof port.OSDeviceName);
}

void applyPortSymbolicNameRule(uint32_t adapter, HBA_PORTATTRIBUTES &port) {
    // The name server is asked only for ports that can reach it; the others go straight to the
    // zero fill.
    if (reachesNameServer(port.PortState, port.PortType) &&
        getSymPortName(adapter, port.PortSymbolicName, port.PortFcId) == 0)
        return;
    std::memset(port.PortSymbolicName, 0, sizeof port.PortSymbolicName);
}

void applyPortNameRules(uint32_t adapter, HBA_PORTATTRIBUTES &port) {
    applyOsDeviceNameRule(adapter, port);
    applyPortSymbolicNameRule(adapter, port);
}

} // namespace korvan

// Port attributes of the adapter's own ports and of the ports it discovered.
#include <cstring>

#include "info/entry_checks.h"
#include "info/port_rules.h"
#include "korvan/info.h"

namespace {

using korvan::applyPortNameRules;

// The starting point of an own-port query: the snapshot for the ports it
// holds, an empty record for the others.
void copySnapshot(uint32_t adapter, uint32_t port, HBA_PORTATTRIBUTES &out) {
    // The snapshot array has KORVAN_SNAPSHOT_PORTS entries, while the port check only compares
    // with NumberOfPorts, so a valid port may lie beyond the array.
    if (port < KORVAN_SNAPSHOT_PORTS)
        out = sniaAdapters[adapter].ports[port].portAttributes;
    else
        sniaInitAdapterPortAttributes(&out);
}

} // namespace

extern "C" HBA_STATUS KORVAN_GetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 port,
                                                      HBA_PORTATTRIBUTES *attributes) {
    uint32_t adapter = 0;
    // A nonzero status is a refusal. A bad handle or port is reported ahead of a missing record,
    // and past this point attributes is not null.
    if (HBA_STATUS refused = korvan::checkOwnPort(handle, port, attributes, adapter))
        return refused;
    // Must come before the query, which would otherwise have its results overwritten. Fields the
    // query does not set keep their snapshot values, and a failed query still leaves the caller
    // with a changed record.
    copySnapshot(adapter, port, *attributes);
    HBA_STATUS status = GetAdapterPortAttributes(adapter, port, attributes);
    // The name rules run only on attributes that were actually fetched; the query's status is
    // returned either way.
    if (status == HBA_STATUS_OK)
        applyPortNameRules(adapter, *attributes);
    return status;
}

extern "C" HBA_STATUS KORVAN_GetDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 port, HBA_UINT32 discovered,
                                                         HBA_PORTATTRIBUTES *attributes) {
    uint32_t adapter = 0;
    if (HBA_STATUS refused = korvan::checkOwnPort(handle, port, attributes, adapter))
        return refused;
    // The port has been checked, but the discovered index is passed on as given.
    HBA_STATUS status = GetDiscoveredPortAttributes(adapter, port, discovered, attributes);
    if (status != HBA_STATUS_OK)
        return status;
    // A discovered port gets no device name here.
    std::memset(attributes->OSDeviceName, 0, sizeof attributes->OSDeviceName);
    // Applies the symbolic name rule alone, where the other queries here use applyPortNameRules.
    korvan::applyPortSymbolicNameRule(adapter, *attributes);
    return status;
}

extern "C" HBA_STATUS KORVAN_GetPortAttributesByIndex(HBA_HANDLE handle, HBA_UINT32 port, HBA_UINT32 discovered,
                                                      HBA_PORTATTRIBUTES *attributes) {
    uint32_t adapter = 0;
    if (HBA_STATUS refused = korvan::checkOwnPort(handle, port, attributes, adapter))
        return refused;
    // Unlike the own-port query, this one does not start from the snapshot.
    HBA_STATUS status = GetPortAttributesByIndex(adapter, port, discovered, attributes);
    if (status == HBA_STATUS_OK)
        applyPortNameRules(adapter, *attributes);
    return status;
}

extern "C" HBA_STATUS KORVAN_GetPortAttributesByWWN(HBA_HANDLE handle, HBA_WWN portWWN,
                                                    HBA_PORTATTRIBUTES *attributes) {
    uint32_t adapter = 0;
    // The operation names no port number, so only the handle and the record are checked; the WWN
    // goes to the query as given.
    if (HBA_STATUS refused = korvan::checkHandle(handle, attributes, adapter))
        return refused;
    HBA_WWN wwn = portWWN;
    HBA_STATUS status = GetPortAttributesByWWN(adapter, &wwn, attributes);
    if (status == HBA_STATUS_OK)
        applyPortNameRules(adapter, *attributes);
    return status;
}

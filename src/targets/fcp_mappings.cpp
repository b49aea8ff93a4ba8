// FCP target mappings and persistent bindings: the adapter access library
// lists them in the caller's structure; each entry's OSDeviceName, which it
// leaves holding a ScsiDeviceAddress, is then turned into the LUN's device
// name in place, with one search for all the entries of the call.
#include <algorithm>

#include "fabric/local_port.h"
#include "korvan/frame.h"
#include "korvan/targets.h"
#include "targets/lun_name_search.h"

namespace {

// Resolves the names of the entries the library filled, never more than
// the caller said it has room for.
template <typename Table> void resolveNames(uint32_t adapter, Table &table, HBA_UINT32 room) {
    auto *entries = &table.entry[0]; // the caller's array runs past its declared single entry
    HBA_UINT32 filled = std::min(table.NumberOfEntries, room);
    korvan::LunNameSearch search;
    for (HBA_UINT32 i = 0; i < filled; ++i) {
        char *field = entries[i].ScsiId.OSDeviceName;
        if (field[0] != '\0')
            search.nameLun(field, adapter, reinterpret_cast<const ScsiDeviceAddress *>(field));
    }
}

// Handle and structure checks, the library call `list`, then the names.
template <typename Table, typename List> HBA_STATUS listAndResolve(HBA_HANDLE handle, Table *table, List list) {
    uint32_t adapter = 0;
    if (verifyHandle(handle, &adapter) != HBA_STATUS_OK)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    if (!table)
        return HBA_STATUS_ERROR_ARG;
    HBA_UINT32 room = table->NumberOfEntries;
    HBA_STATUS status = list(adapter);
    if (status == HBA_STATUS_OK)
        resolveNames(adapter, *table, room);
    return status;
}

} // namespace

extern "C" HBA_STATUS KORVAN_GetFcpTargetMapping(HBA_HANDLE handle, HBA_FCPTARGETMAPPING *mapping) {
    return listAndResolve(handle, mapping, [&](uint32_t adapter) { return GetFcpTargetMapping(adapter, mapping); });
}

extern "C" HBA_STATUS KORVAN_GetFcpPersistentBinding(HBA_HANDLE handle, HBA_FCPBINDING *binding) {
    return listAndResolve(handle, binding,
                          [&](uint32_t adapter) { return GetFcpPersistentBinding(adapter, binding); });
}

extern "C" HBA_STATUS KORVAN_GetFcpTargetMappingV2(HBA_HANDLE handle, HBA_WWN hbaPortWWN,
                                                   HBA_FCPTARGETMAPPINGV2 *mapping) {
    HBA_WWN wwn = hbaPortWWN;
    return listAndResolve(handle, mapping, [&](uint32_t adapter) -> HBA_STATUS {
        if (korvan::checkLocalPort(handle, wwn) != HBA_STATUS_OK)
            return HBA_STATUS_ERROR_ILLEGAL_WWN;
        return PQD_GetFcpTargetMappingV2(adapter, &wwn, mapping);
    });
}

// Port statistics, the event buffer, refresh, statistics reset and FC-4
// statistics.
#include "info/entry_checks.h"
#include "korvan/info.h"

extern "C" HBA_STATUS KORVAN_GetPortStatistics(HBA_HANDLE handle, HBA_UINT32 port, HBA_PORTSTATISTICS *statistics) {
    uint32_t adapter = 0;
    // Any nonzero status is a refusal and goes back unchanged, before the snapshot is indexed or
    // the caller's record written.
    if (HBA_STATUS refused = korvan::checkOwnPort(handle, port, statistics, adapter))
        return refused;
    // Ports the snapshot does not hold start as unfilled, -1 in every counter.
    if (port < KORVAN_SNAPSHOT_PORTS)
        *statistics = sniaAdapters[adapter].ports[port].portStatistics;
    else
        sniaInitPortStatistics(statistics);
    // The record is already filled here, so a counter the query leaves alone keeps its snapshot
    // value or -1.
    return GetPortStatistics(adapter, port, statistics);
}

extern "C" HBA_STATUS KORVAN_GetEventBuffer(HBA_HANDLE handle, HBA_EVENTINFO *events, HBA_UINT32 *count) {
    uint32_t adapter = 0;
    // Whatever error the handle check gives, the caller sees an illegal index.
    if (verifyHandle(handle, &adapter) != HBA_STATUS_OK)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    return GetEventBuffer(adapter, events, count);
}

extern "C" void KORVAN_RefreshInformation(HBA_HANDLE handle) {
    uint32_t adapter = 0;
    // With no status to return, a bad handle does nothing and the refresh result is dropped.
    if (verifyHandle(handle, &adapter) == HBA_STATUS_OK)
        (void)RefreshInformation(adapter);
}

extern "C" void KORVAN_ResetStatistics(HBA_HANDLE handle, HBA_UINT32) {
    uint32_t adapter = 0;
    (void)verifyHandle(handle, &adapter);
}

extern "C" HBA_STATUS KORVAN_GetFC4Statistics(HBA_HANDLE handle, HBA_WWN, HBA_UINT8, HBA_FC4STATISTICS *) {
    uint32_t adapter = 0;
    // A bad handle is reported ahead of the missing support.
    if (verifyHandle(handle, &adapter) != HBA_STATUS_OK)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    return HBA_STATUS_ERROR_NOT_SUPPORTED;
}

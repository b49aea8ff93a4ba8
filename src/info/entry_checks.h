// The checks every information entry point makes before it calls the
// adapter access library: the handle (6 when it fails, as for every entry
// point), the port number where the operation names one of the adapter's
// own ports (6), then the caller's record (4 when it is missing).
#pragma once

#include <cstdint>

#include "korvan/frame.h"

namespace korvan {

// Whether `port` is below the NumberOfPorts of the adapter's snapshot.
inline bool isOwnPort(uint32_t adapter, uint32_t port) {
    return port < sniaAdapters[adapter].adapterAttributes.NumberOfPorts;
}

// 0 with the adapter index stored, else the status to return.
inline HBA_STATUS checkHandle(HBA_HANDLE handle, const void *record, uint32_t &adapter) {
    if (verifyHandle(handle, &adapter) != HBA_STATUS_OK)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    return record ? HBA_STATUS_OK : HBA_STATUS_ERROR_ARG;
}

// As checkHandle, and the port must be one of the adapter's own.
inline HBA_STATUS checkOwnPort(HBA_HANDLE handle, uint32_t port, const void *record, uint32_t &adapter) {
    if (verifyHandle(handle, &adapter) != HBA_STATUS_OK || !isOwnPort(adapter, port))
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    return record ? HBA_STATUS_OK : HBA_STATUS_ERROR_ARG;
}

} // namespace korvan

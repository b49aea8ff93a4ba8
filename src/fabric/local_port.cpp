/*
 * Walks the adapter's ports by index and compares each port WWN with the given one, stopping at
 * the first match.
 */
#include "fabric/local_port.h"

#include <cstring>

#include "korvan/info.h"

namespace korvan {

HBA_STATUS checkLocalPort(HBA_HANDLE handle, const HBA_WWN &portWWN) {
    HBA_ADAPTERATTRIBUTES adapter{};
    if (KORVAN_GetAdapterAttributes(handle, &adapter) != HBA_STATUS_OK)
        return HBA_STATUS_ERROR_ILLEGAL_WWN;
    for (HBA_UINT32 p = 0; p < adapter.NumberOfPorts; ++p) {
        HBA_PORTATTRIBUTES port{};
        // A port whose attributes cannot be read is passed over, so a later one can still match.
        if (KORVAN_GetAdapterPortAttributes(handle, p, &port) == HBA_STATUS_OK &&
            std::memcmp(port.PortWWN.wwn, portWWN.wwn, sizeof portWWN.wwn) == 0)
            return HBA_STATUS_OK;
    }
    return HBA_STATUS_ERROR_ILLEGAL_WWN;
}

} // namespace korvan

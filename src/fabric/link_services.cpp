// RNID management information, RNID, and the link services RLS and RPS,
// which the adapters do not carry out.
#include "korvan/frame.h"
#include "korvan/scsi.h"

extern "C" HBA_STATUS KORVAN_SetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO *info) {
    uint32_t adapter = 0;
    // verifyHandle fills in the adapter index the library call takes; whatever status it fails
    // with, the caller sees one fixed code.
    if (verifyHandle(handle, &adapter) != HBA_STATUS_OK)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    return SetRNIDMgmtInfo(adapter, info);
}

extern "C" HBA_STATUS KORVAN_GetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO *info) {
    uint32_t adapter = 0;
    if (verifyHandle(handle, &adapter) != HBA_STATUS_OK)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    return GetRNIDMgmtInfo(adapter, info);
}

extern "C" HBA_STATUS KORVAN_SendRNID(HBA_HANDLE handle, HBA_WWN wwn, HBA_WWNTYPE wwnType, void *response,
                                      HBA_UINT32 *responseSize) {
    uint32_t adapter = 0;
    if (verifyHandle(handle, &adapter) != HBA_STATUS_OK)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    // SendRNID takes the name by address and gets this local one, so a write through that pointer
    // cannot reach the caller's.
    HBA_WWN copy = wwn;
    return SendRNID(adapter, &copy, wwnType, response, responseSize);
}

extern "C" HBA_STATUS KORVAN_SendRLS(HBA_HANDLE handle, HBA_WWN, HBA_WWN, void *, HBA_UINT32 *) {
    uint32_t adapter = 0;
    if (verifyHandle(handle, &adapter) != HBA_STATUS_OK)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    // The handle is still checked first, so a bad one is reported as an illegal index. With a good
    // one the names and the buffer are ignored and the response size stays as the caller set it.
    return HBA_STATUS_ERROR_NOT_SUPPORTED;
}

extern "C" HBA_STATUS KORVAN_SendRPS(HBA_HANDLE handle, HBA_WWN, HBA_WWN, HBA_UINT32, HBA_WWN, HBA_UINT32, void *,
                                     HBA_UINT32 *) {
    uint32_t adapter = 0;
    if (verifyHandle(handle, &adapter) != HBA_STATUS_OK)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    // As in KORVAN_SendRLS, nothing is sent and no output is written.
    return HBA_STATUS_ERROR_NOT_SUPPORTED;
}

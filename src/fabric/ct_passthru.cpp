// CT pass-through: the caller's Common Transport request goes to the fabric
// unchanged.
#include "korvan/frame.h"
#include "korvan/info.h"
#include "korvan/scsi.h"

extern "C" HBA_STATUS KORVAN_SendCTPassThru(HBA_HANDLE handle, void *request, HBA_UINT32 requestSize,
                                            void *response, HBA_UINT32 responseSize) {
    uint32_t adapter = 0;
    if (verifyHandle(handle, &adapter) != HBA_STATUS_OK)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    return qsxSendCTPassThru(adapter, request, requestSize, response, responseSize);
}

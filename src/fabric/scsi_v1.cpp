// The SCSI commands of the first API version: the adapter access library
// builds and sends them; this side checks the handle, clears the caller's
// buffers and turns returned sense data into a CHECK CONDITION result.
#include <cstring>

#include "korvan/frame.h"
#include "korvan/scsi.h"

namespace {

// The caller's buffers; sizes are given by value, so the caller never
// learns how many bytes came back.
struct Buffers {
    // Null is accepted only with a size of 0, and the same holds for the sense buffer; sendCommand
    // refuses other combinations.
    void *response;
    HBA_UINT32 responseSize;
    void *sense;
    HBA_UINT32 senseSize;
};

void clear(void *buffer, HBA_UINT32 size) {
    // A size of 0 may come with a null pointer, which memset must not be given.
    if (size)
        std::memset(buffer, 0, size);
}

// The steps every command shares; `send` calls the wrapper with the adapter
// index and the addresses of private copies of both sizes.
template <typename Send>
HBA_STATUS sendCommand(HBA_HANDLE handle, const Buffers &b, HBA_UINT32 maxResponse, Send send) {
    uint32_t adapter = 0;
    if (verifyHandle(handle, &adapter) != HBA_STATUS_OK)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    // Both argument checks come before the buffers are cleared, so a refused call leaves them as
    // they were.
    if (b.responseSize > maxResponse)
        return HBA_STATUS_ERROR_ARG;
    if ((!b.response && b.responseSize) || (!b.sense && b.senseSize))
        return HBA_STATUS_ERROR_ARG;
    // Cleared over the full sizes given, so that bytes the command does not fill read as 0 and not
    // as the caller's old data.
    clear(b.response, b.responseSize);
    clear(b.sense, b.senseSize);
    // These go in as the room available and may be changed by the wrapper. The response length is
    // dropped on return; the sense length decides the result below.
    HBA_UINT32 responseLength = b.responseSize;
    HBA_UINT32 senseLength = b.senseSize;
    HBA_STATUS status = send(adapter, &responseLength, &senseLength);
    // senseLength went in as the buffer size, so a plain OK depends on the wrapper setting it to 0
    // when there is no sense data. With a 32-byte sense buffer, OK with 18 left here becomes CHECK
    // CONDITION, and OK with 0 stays OK. A failure status is returned as it is, whatever the sense
    // length.
    if (status == HBA_STATUS_OK && senseLength != 0)
        return HBA_STATUS_SCSI_CHECK_CONDITION;
    return status;
}

// No 32-bit size is greater than this, so passing it turns the size limit in sendCommand off.
constexpr HBA_UINT32 kAnySize = UINT32_MAX;

} // namespace

extern "C" HBA_STATUS qsxSendScsiInquiry(uint32_t adapter, HBA_WWN portWWN, HBA_UINT64 fcLUN, HBA_UINT8 evpd,
                                         HBA_UINT32 pageCode, void *response, HBA_UINT32 *responseSize,
                                         void *sense, HBA_UINT32 *senseSize) {
    // The name arrives by value but SendScsiInquiry wants an address, so it is given this local
    // one, which lasts for the call.
    HBA_WWN wwn = portWWN;
    return SendScsiInquiry(adapter, &wwn, fcLUN, evpd, pageCode, response, responseSize, sense, senseSize);
}

extern "C" HBA_STATUS qsxSendReportLUNs(uint32_t adapter, HBA_WWN portWWN, void *response,
                                        HBA_UINT32 *responseSize, void *sense, HBA_UINT32 *senseSize) {
    HBA_WWN wwn = portWWN;
    return SendReportLUNs(adapter, &wwn, response, responseSize, sense, senseSize);
}

extern "C" HBA_STATUS qsxSendReadCapacity(uint32_t adapter, HBA_WWN portWWN, HBA_UINT64 fcLUN, void *response,
                                          HBA_UINT32 *responseSize, void *sense, HBA_UINT32 *senseSize) {
    HBA_WWN wwn = portWWN;
    return SendReadCapacity(adapter, &wwn, fcLUN, response, responseSize, sense, senseSize);
}

extern "C" HBA_STATUS KORVAN_SendScsiInquiry(HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT64 fcLUN, HBA_UINT8 evpd,
                                             HBA_UINT32 pageCode, void *response, HBA_UINT32 responseSize,
                                             void *sense, HBA_UINT32 senseSize) {
    // The lambda captures by reference; sendCommand calls it before returning, so the parameters
    // are still alive. It receives the private size copies, while the buffers are the caller's
    // own.
    return sendCommand(handle, {response, responseSize, sense, senseSize}, KORVAN_MAX_INQUIRY_V1_SIZE,
                       [&](uint32_t adapter, HBA_UINT32 *responseLength, HBA_UINT32 *senseLength) {
                           return qsxSendScsiInquiry(adapter, portWWN, fcLUN, evpd, pageCode, response,
                                                     responseLength, sense, senseLength);
                       });
}

extern "C" HBA_STATUS KORVAN_SendReportLUNs(HBA_HANDLE handle, HBA_WWN portWWN, void *response,
                                            HBA_UINT32 responseSize, void *sense, HBA_UINT32 senseSize) {
    return sendCommand(handle, {response, responseSize, sense, senseSize}, kAnySize,
                       [&](uint32_t adapter, HBA_UINT32 *responseLength, HBA_UINT32 *senseLength) {
                           return qsxSendReportLUNs(adapter, portWWN, response, responseLength, sense, senseLength);
                       });
}

extern "C" HBA_STATUS KORVAN_SendReadCapacity(HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT64 fcLUN, void *response,
                                              HBA_UINT32 responseSize, void *sense, HBA_UINT32 senseSize) {
    return sendCommand(handle, {response, responseSize, sense, senseSize}, kAnySize,
                       [&](uint32_t adapter, HBA_UINT32 *responseLength, HBA_UINT32 *senseLength) {
                           // The LUN is handed on as a number; the version 2 commands lay it out
                           // byte by byte in the FCP_CMND instead.
                           return qsxSendReadCapacity(adapter, portWWN, fcLUN, response, responseLength, sense,
                                                      senseLength);
                       });
}

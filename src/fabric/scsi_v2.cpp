// The SCSI commands of the second API version: sent through a named local
// port as an FCP_CMND built here; the SCSI status and the sense data come
// from the FCP_RSP.
#include <algorithm>
#include <cstring>

#include "fabric/fcp.h"
#include "fabric/local_port.h"
#include "korvan/frame.h"
#include "korvan/scsi.h"

namespace {

using korvan::Cdb;

// The caller's outputs; every address must be given.
struct Outputs {
    void *response;
    HBA_UINT32 *responseSize;
    HBA_UINT8 *scsiStatus;
    void *sense;
    HBA_UINT32 *senseSize;
};

bool complete(const Outputs &o) { return o.response && o.responseSize && o.scsiStatus && o.sense && o.senseSize; }

// The steps every command shares; `makeCdb` builds the command for the
// caller's response size.
template <typename MakeCdb>
HBA_STATUS sendCommand(HBA_HANDLE handle, const HBA_WWN &localPortWWN, HBA_WWN targetPortWWN, uint64_t fcpLun,
                       MakeCdb makeCdb, const Outputs &o) {
    // Comes first because the sizes are read through these pointers below. Unlike in version 1, a
    // null buffer is refused even when its size is 0.
    if (!complete(o))
        return HBA_STATUS_ERROR_ARG;
    uint32_t adapter = 0;
    if (verifyHandle(handle, &adapter) != HBA_STATUS_OK)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    // Takes the handle, not the index, because it asks the attribute entry points again. Up to
    // here no output has been written.
    if (korvan::checkLocalPort(handle, localPortWWN) != HBA_STATUS_OK)
        return HBA_STATUS_ERROR_ILLEGAL_WWN;

    *o.scsiStatus = 0;
    // Zeroed so that an exchange that delivers no FCP_RSP yields SCSI status 0 and zero sense
    // bytes.
    korvan::FcpRsp rsp{};
    // Kept apart because dataLength may be changed by the exchange. It sizes the buffer and
    // FCP_DL, and where the CDB has an allocation length, that too: for an INQUIRY with room for
    // 70000 bytes the CDB asks for 65535 while FCP_DL says 70000.
    const HBA_UINT32 room = *o.responseSize;
    std::memset(o.response, 0, room);
    // Clears the caller's whole sense buffer before its size is lowered below, so the part past
    // the copied bytes reads as 0.
    std::memset(o.sense, 0, *o.senseSize);
    korvan::FcpCmnd cmnd = korvan::buildFcpCmnd(fcpLun, makeCdb(room), room);

    HBA_UINT32 dataLength = room;
    HBA_UINT32 rspLength = rsp.size();
    // Every failure of the exchange is folded into the one general error code.
    HBA_STATUS status = SendFcpCmd(adapter, &targetPortWWN, cmnd.data(), cmnd.size(), o.response, &dataLength,
                                   rsp.data(), &rspLength) == HBA_STATUS_OK
                            ? HBA_STATUS_OK
                            : HBA_STATUS_ERROR;
    *o.scsiStatus = rsp[korvan::kFcpRspStatus];
    // Checked whether or not the exchange succeeded, so a CHECK CONDITION in the FCP_RSP replaces
    // a general error too. Other SCSI statuses reach the caller through scsiStatus alone.
    if (*o.scsiStatus == korvan::kScsiCheckCondition)
        status = HBA_STATUS_SCSI_CHECK_CONDITION;
    // Never more than the caller's buffer holds, whatever the exchange says.
    *o.responseSize = std::min(dataLength, room);
    // The cap keeps the copy within the sense area of the FCP_RSP. The size reported is the number
    // of bytes copied, not a length taken from the response.
    HBA_UINT32 senseBytes = std::min<HBA_UINT32>(*o.senseSize, KORVAN_MAX_SENSE_SIZE);
    *o.senseSize = senseBytes;
    std::memcpy(o.sense, rsp.data() + korvan::kFcpRspSense, senseBytes);
    return status;
}

uint64_t lunBits(HBA_UINT64 fcLUN) { return static_cast<uint64_t>(fcLUN); }

} // namespace

extern "C" HBA_STATUS KORVAN_ScsiInquiryV2(HBA_HANDLE handle, HBA_WWN localPortWWN, HBA_WWN targetPortWWN,
                                           HBA_UINT64 fcLUN, HBA_UINT8 cdb1, HBA_UINT8 cdb2, void *response,
                                           HBA_UINT32 *responseSize, HBA_UINT8 *scsiStatus, void *sense,
                                           HBA_UINT32 *senseSize) {
    return sendCommand(
        handle, localPortWWN, targetPortWWN, lunBits(fcLUN),
        [&](uint32_t size) { return korvan::inquiryCdb(cdb1, cdb2, size); },
        {response, responseSize, scsiStatus, sense, senseSize});
}

extern "C" HBA_STATUS KORVAN_ScsiReportLunsV2(HBA_HANDLE handle, HBA_WWN localPortWWN, HBA_WWN targetPortWWN,
                                              void *response, HBA_UINT32 *responseSize, HBA_UINT8 *scsiStatus,
                                              void *sense, HBA_UINT32 *senseSize) {
    // REPORT LUNS is addressed to LUN 0, as the caller names no unit.
    return sendCommand(handle, localPortWWN, targetPortWWN, 0, korvan::reportLunsCdb,
                       {response, responseSize, scsiStatus, sense, senseSize});
}

extern "C" HBA_STATUS KORVAN_ScsiReadCapacityV2(HBA_HANDLE handle, HBA_WWN localPortWWN, HBA_WWN targetPortWWN,
                                                HBA_UINT64 fcLUN, void *response, HBA_UINT32 *responseSize,
                                                HBA_UINT8 *scsiStatus, void *sense, HBA_UINT32 *senseSize) {
    // This CDB carries no allocation length, so the size is ignored here; it still reaches the
    // target as FCP_DL.
    return sendCommand(
        handle, localPortWWN, targetPortWWN, lunBits(fcLUN), [](uint32_t) { return korvan::readCapacityCdb(); },
        {response, responseSize, scsiStatus, sense, senseSize});
}

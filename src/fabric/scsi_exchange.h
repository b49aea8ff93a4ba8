// The exchange every SCSI command of the second API version makes: the
// outputs checked, the local port checked, the FCP_CMND built and sent, and
// the SCSI status, data length and sense data taken from what came back.
#pragma once

#include <algorithm>
#include <cstring>

#include "fabric/fcp.h"
#include "fabric/local_port.h"
#include "korvan/frame.h"
#include "korvan/scsi.h"

namespace korvan {

// The caller's outputs; every address must be given.
struct Outputs {
    void *response;
    HBA_UINT32 *responseSize;
    HBA_UINT8 *scsiStatus;
    void *sense;
    HBA_UINT32 *senseSize;
};

inline bool complete(const Outputs &o) { return o.response && o.responseSize && o.scsiStatus && o.sense && o.senseSize; }

// The steps every command shares; `makeCdb` builds the command for the
// caller's response size.
template <typename MakeCdb>
HBA_STATUS sendCommand(HBA_HANDLE handle, const HBA_WWN &localPortWWN, HBA_WWN targetPortWWN, uint64_t fcpLun,
                       MakeCdb makeCdb, const Outputs &o) {
    if (!complete(o))
        return HBA_STATUS_ERROR_ARG;
    uint32_t adapter = 0;
    if (verifyHandle(handle, &adapter) != HBA_STATUS_OK)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    if (checkLocalPort(handle, localPortWWN) != HBA_STATUS_OK)
        return HBA_STATUS_ERROR_ILLEGAL_WWN;

    *o.scsiStatus = 0;
    FcpRsp rsp{};
    const HBA_UINT32 room = *o.responseSize;
    std::memset(o.response, 0, room);
    std::memset(o.sense, 0, *o.senseSize);
    FcpCmnd cmnd = buildFcpCmnd(fcpLun, makeCdb(room), room);

    HBA_UINT32 dataLength = room;
    HBA_UINT32 rspLength = rsp.size();
    HBA_STATUS status = SendFcpCmd(adapter, &targetPortWWN, cmnd.data(), cmnd.size(), o.response, &dataLength,
                                   rsp.data(), &rspLength) == HBA_STATUS_OK
                            ? HBA_STATUS_OK
                            : HBA_STATUS_ERROR;
    *o.scsiStatus = rsp[kFcpRspStatus];
    if (*o.scsiStatus == kScsiCheckCondition)
        status = HBA_STATUS_SCSI_CHECK_CONDITION;
    // Never more than the caller's buffer holds, whatever the exchange says.
    *o.responseSize = std::min(dataLength, room);
    HBA_UINT32 senseBytes = std::min<HBA_UINT32>(*o.senseSize, KORVAN_MAX_SENSE_SIZE);
    *o.senseSize = senseBytes;
    std::memcpy(o.sense, rsp.data() + kFcpRspSense, senseBytes);
    return status;
}

} // namespace korvan

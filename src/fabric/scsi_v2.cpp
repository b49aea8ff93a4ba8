// The SCSI commands of the second API version: sent through a named local
// port as an FCP_CMND built here; the SCSI status and the sense data come
// from the FCP_RSP.
#include <algorithm>
#include <cstring>

#include "fabric/fcp.h"
#include "fabric/local_port.h"
#include "fabric/scsi_exchange.h"
#include "korvan/frame.h"
#include "korvan/scsi.h"

namespace {

using korvan::Cdb;
using korvan::Outputs;
using korvan::sendCommand;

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

// Operations the simulated adapters do not model yet: each is journalled and
// answers with a failure, never with a success it did not earn.
#include "control/journal.h"
#include "pqd/pqd.h"

using pqdsim::Call;

namespace {
// The one path behind every entry point below. The Call is opened under the operation's name and
// the adapter number, and the status goes out through its result, so the journal entry and the
// caller's answer come from the same place. The adapter number is not checked here, only handed to
// the Call.
HBA_STATUS notSupported(const char *operation, uint32_t adapter) {
    Call call(operation, adapter);
    return call.result(HBA_STATUS_ERROR_NOT_SUPPORTED);
}
} // namespace

extern "C" {

// The mapping parameter has no name because it is never touched: the caller's structure, its entry
// count included, stays as it was passed, and a null pointer does no harm. The same holds for the
// pointers of the functions below.
HBA_STATUS GetFcpTargetMapping(uint32_t adapter, HBA_FCPTARGETMAPPING *) {
    return notSupported("GetFcpTargetMapping", adapter);
}
HBA_STATUS GetFcpPersistentBinding(uint32_t adapter, HBA_FCPBINDING *) {
    return notSupported("GetFcpPersistentBinding", adapter);
}
// The name passed on is the exported one, prefix included, so that an entry can be matched to the
// function called.
HBA_STATUS PQD_GetFcpTargetMappingV2(uint32_t adapter, HBA_WWN *, HBA_FCPTARGETMAPPINGV2 *) {
    return notSupported("PQD_GetFcpTargetMappingV2", adapter);
}
HBA_STATUS SetRNIDMgmtInfo(uint32_t adapter, HBA_MGMTINFO *) { return notSupported("SetRNIDMgmtInfo", adapter); }
HBA_STATUS GetRNIDMgmtInfo(uint32_t adapter, HBA_MGMTINFO *) { return notSupported("GetRNIDMgmtInfo", adapter); }
// The size behind the last pointer is not set to zero; it still holds what the caller put there,
// so only the status tells that no response came.
HBA_STATUS SendRNID(uint32_t adapter, HBA_WWN *, HBA_WWNTYPE, void *, HBA_UINT32 *) {
    return notSupported("SendRNID", adapter);
}
// Neither the response nor the sense buffer is filled, and both sizes keep their values: no
// command was sent, so there is no sense data to explain the failure.
HBA_STATUS SendScsiInquiry(uint32_t adapter, HBA_WWN *, HBA_UINT64, HBA_UINT8, HBA_UINT32, void *, HBA_UINT32 *,
                           void *, HBA_UINT32 *) {
    return notSupported("SendScsiInquiry", adapter);
}
HBA_STATUS SendReportLUNs(uint32_t adapter, HBA_WWN *, void *, HBA_UINT32 *, void *, HBA_UINT32 *) {
    return notSupported("SendReportLUNs", adapter);
}
HBA_STATUS SendReadCapacity(uint32_t adapter, HBA_WWN *, HBA_UINT64, void *, HBA_UINT32 *, void *, HBA_UINT32 *) {
    return notSupported("SendReadCapacity", adapter);
}
HBA_STATUS SendFcpCmd(uint32_t adapter, HBA_WWN *, void *, HBA_UINT32, void *, HBA_UINT32 *, void *, HBA_UINT32 *) {
    return notSupported("SendFcpCmd", adapter);
}

} // extern "C"

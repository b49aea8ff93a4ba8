// The two entry-point tables, filled field by field by operation name. An
// operation the library does not provide stays null.
#include <cstring>

#include "korvan/bindings.h"
#include "korvan/events.h"
#include "korvan/frame.h"
#include "korvan/info.h"
#include "korvan/scsi.h"
#include "korvan/targets.h"

namespace {

// The first 24 operations; both tables name them alike.
template <typename Table> void fillVersion1Operations(Table &t) {
    // Table is either entry-point structure, so each field named in this function must exist in
    // both, with a type that accepts the function; a mismatch stops the build.
    t.GetVersionHandler = KORVAN_GetVersion;
    // KORVAN_InitLibrary and KORVAN_FreeLibrary return nothing, so the wrappers that report
    // HBA_STATUS_OK are entered here and in the next field.
    t.LoadLibraryHandler = KORVANHBA_LoadLibrary;
    t.FreeLibraryHandler = KORVANHBA_FreeLibrary;
    t.GetNumberOfAdaptersHandler = KORVAN_GetNumberOfAdapters;
    // Takes an index below the adapter count and yields the name that KORVAN_OpenAdapter matches;
    // the handle from that call is what KORVAN_CloseAdapter and the attribute queries expect.
    t.GetAdapterNameHandler = KORVAN_GetAdapterName;
    t.OpenAdapterHandler = KORVAN_OpenAdapter;
    t.CloseAdapterHandler = KORVAN_CloseAdapter;
    t.GetAdapterAttributesHandler = KORVAN_GetAdapterAttributes;
    t.GetAdapterPortAttributesHandler = KORVAN_GetAdapterPortAttributes;
    t.GetPortStatisticsHandler = KORVAN_GetPortStatistics;
    t.GetDiscoveredPortAttributesHandler = KORVAN_GetDiscoveredPortAttributes;
    // KORVAN_GetPortAttributesByIndex is not entered in either table; lookup by WWN is.
    t.GetPortAttributesByWWNHandler = KORVAN_GetPortAttributesByWWN;
    t.SendCTPassThruHandler = KORVAN_SendCTPassThru;
    t.RefreshInformationHandler = KORVAN_RefreshInformation;
    t.ResetStatisticsHandler = KORVAN_ResetStatistics;
    t.GetFcpTargetMappingHandler = KORVAN_GetFcpTargetMapping;
    t.GetFcpPersistentBindingHandler = KORVAN_GetFcpPersistentBinding;
    t.GetEventBufferHandler = KORVAN_GetEventBuffer;
    t.SetRNIDMgmtInfoHandler = KORVAN_SetRNIDMgmtInfo;
    t.GetRNIDMgmtInfoHandler = KORVAN_GetRNIDMgmtInfo;
    t.SendRNIDHandler = KORVAN_SendRNID;
    // The version 1 SCSI functions carry Send in their names; the V2 fields further down take
    // separate functions, so the two sets must not be mixed up.
    t.ScsiInquiryHandler = KORVAN_SendScsiInquiry;
    t.ReportLUNsHandler = KORVAN_SendReportLUNs;
    t.ReadCapacityHandler = KORVAN_SendReadCapacity;
}

void fillVersion2Operations(HBA_ENTRYPOINTSV2 &t) {
    // Nulls are stored explicitly because the caller's structure may hold old contents, which
    // would otherwise look like a callable entry.
    t.OpenAdapterByWWNHandler = nullptr;
    // The V2 variants go in beside the version 1 handlers, which stay filled in the same table.
    t.GetFcpTargetMappingV2Handler = KORVAN_GetFcpTargetMappingV2;
    t.SendCTPassThruV2Handler = nullptr;
    t.RefreshAdapterConfigurationHandler = nullptr;
    t.GetBindingCapabilityHandler = KORVAN_GetBindingCapability;
    t.GetBindingSupportHandler = KORVAN_GetBindingSupport;
    t.SetBindingSupportHandler = KORVAN_SetBindingSupport;
    t.SetPersistentBindingV2Handler = KORVAN_SetPersistentBindingV2;
    t.GetPersistentBindingV2Handler = KORVAN_GetPersistentBindingV2;
    t.RemovePersistentBindingHandler = KORVAN_RemovePersistentBinding;
    t.RemoveAllPersistentBindingsHandler = KORVAN_RemoveAllPersistentBindings;
    // Only the version 1 SendRNIDHandler is provided for this request.
    t.SendRNIDV2Handler = nullptr;
    t.ScsiInquiryV2Handler = KORVAN_ScsiInquiryV2;
    t.ScsiReportLUNsV2Handler = KORVAN_ScsiReportLunsV2;
    t.ScsiReadCapacityV2Handler = KORVAN_ScsiReadCapacityV2;
    t.GetVendorLibraryAttributesHandler = nullptr;
    t.RemoveCallbackHandler = KORVAN_RemoveCallback;
    t.RegisterForAdapterAddEventsHandler = nullptr;
    t.RegisterForAdapterEventsHandler = nullptr;
    // The one event registration on offer; the other RegisterFor fields are null.
    t.RegisterForAdapterPortEventsHandler = KORVAN_RegisterPortEvents;
    t.RegisterForAdapterPortStatEventsHandler = nullptr;
    t.RegisterForTargetEventsHandler = nullptr;
    t.RegisterForLinkEventsHandler = nullptr;
    t.SendRPLHandler = nullptr;
    t.SendRPSHandler = KORVAN_SendRPS;
    t.SendSRLHandler = nullptr;
    t.SendLIRRHandler = nullptr;
    t.GetFC4StatisticsHandler = KORVAN_GetFC4Statistics;
    t.GetFCPStatisticsHandler = nullptr;
    t.SendRLSHandler = KORVAN_SendRLS;
}

} // namespace

extern "C" HBA_STATUS HBA_RegisterLibrary(HBA_ENTRYPOINTS *entrypoints) {
    // A null table is accepted: nothing is written and the call still reports success.
    if (entrypoints)
        fillVersion1Operations(*entrypoints);
    return HBA_STATUS_OK;
}

extern "C" HBA_STATUS HBA_RegisterLibraryV2(HBA_ENTRYPOINTSV2 *entrypoints) {
    if (entrypoints) {
        // The V2 structure also contains the version 1 fields, so both fills are needed; they set
        // different fields, and either could run first.
        fillVersion1Operations(*entrypoints);
        fillVersion2Operations(*entrypoints);
    }
    return HBA_STATUS_OK;
}

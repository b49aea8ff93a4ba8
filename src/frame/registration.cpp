// The two entry-point tables, filled field by field by operation name. An
// operation the library does not provide stays null.
#include <cstring>

#include "korvan/bindings.h"
#include "korvan/frame.h"

namespace {

// The first 24 operations; both tables name them alike.
template <typename Table> void fillVersion1Operations(Table &t) {
    t.GetVersionHandler = KORVAN_GetVersion;
    t.LoadLibraryHandler = KORVANHBA_LoadLibrary;
    t.FreeLibraryHandler = KORVANHBA_FreeLibrary;
    t.GetNumberOfAdaptersHandler = KORVAN_GetNumberOfAdapters;
    t.GetAdapterNameHandler = KORVAN_GetAdapterName;
    t.OpenAdapterHandler = KORVAN_OpenAdapter;
    t.CloseAdapterHandler = KORVAN_CloseAdapter;
    t.GetAdapterAttributesHandler = nullptr;
    t.GetAdapterPortAttributesHandler = nullptr;
    t.GetPortStatisticsHandler = nullptr;
    t.GetDiscoveredPortAttributesHandler = nullptr;
    t.GetPortAttributesByWWNHandler = nullptr;
    t.SendCTPassThruHandler = nullptr;
    t.RefreshInformationHandler = nullptr;
    t.ResetStatisticsHandler = nullptr;
    t.GetFcpTargetMappingHandler = nullptr;
    t.GetFcpPersistentBindingHandler = nullptr;
    t.GetEventBufferHandler = nullptr;
    t.SetRNIDMgmtInfoHandler = nullptr;
    t.GetRNIDMgmtInfoHandler = nullptr;
    t.SendRNIDHandler = nullptr;
    t.ScsiInquiryHandler = nullptr;
    t.ReportLUNsHandler = nullptr;
    t.ReadCapacityHandler = nullptr;
}

void fillVersion2Operations(HBA_ENTRYPOINTSV2 &t) {
    t.OpenAdapterByWWNHandler = nullptr;
    t.GetFcpTargetMappingV2Handler = nullptr;
    t.SendCTPassThruV2Handler = nullptr;
    t.RefreshAdapterConfigurationHandler = nullptr;
    t.GetBindingCapabilityHandler = KORVAN_GetBindingCapability;
    t.GetBindingSupportHandler = KORVAN_GetBindingSupport;
    t.SetBindingSupportHandler = KORVAN_SetBindingSupport;
    t.SetPersistentBindingV2Handler = KORVAN_SetPersistentBindingV2;
    t.GetPersistentBindingV2Handler = KORVAN_GetPersistentBindingV2;
    t.RemovePersistentBindingHandler = KORVAN_RemovePersistentBinding;
    t.RemoveAllPersistentBindingsHandler = KORVAN_RemoveAllPersistentBindings;
    t.SendRNIDV2Handler = nullptr;
    t.ScsiInquiryV2Handler = nullptr;
    t.ScsiReportLUNsV2Handler = nullptr;
    t.ScsiReadCapacityV2Handler = nullptr;
    t.GetVendorLibraryAttributesHandler = nullptr;
    t.RemoveCallbackHandler = nullptr;
    t.RegisterForAdapterAddEventsHandler = nullptr;
    t.RegisterForAdapterEventsHandler = nullptr;
    t.RegisterForAdapterPortEventsHandler = nullptr;
    t.RegisterForAdapterPortStatEventsHandler = nullptr;
    t.RegisterForTargetEventsHandler = nullptr;
    t.RegisterForLinkEventsHandler = nullptr;
    t.SendRPLHandler = nullptr;
    t.SendRPSHandler = nullptr;
    t.SendSRLHandler = nullptr;
    t.SendLIRRHandler = nullptr;
    t.GetFC4StatisticsHandler = nullptr;
    t.GetFCPStatisticsHandler = nullptr;
    t.SendRLSHandler = nullptr;
}

} // namespace

extern "C" HBA_STATUS HBA_RegisterLibrary(HBA_ENTRYPOINTS *entrypoints) {
    if (entrypoints)
        fillVersion1Operations(*entrypoints);
    return HBA_STATUS_OK;
}

extern "C" HBA_STATUS HBA_RegisterLibraryV2(HBA_ENTRYPOINTSV2 *entrypoints) {
    if (entrypoints) {
        fillVersion1Operations(*entrypoints);
        fillVersion2Operations(*entrypoints);
    }
    return HBA_STATUS_OK;
}

// The fabric, SCSI and target-mapping entry points in both tables.
#include <gtest/gtest.h>

#include "korvan/frame.h"
#include "korvan/scsi.h"
#include "korvan/targets.h"

namespace {

// Registers a version 1 and a version 2 table and compares their fields with the library's own
// functions. The two tables are separate struct types that share nine field names, so one template
// can check those nine in both. The test then compares the fields it reads from the version 2
// table alone.
template <typename Table> void expectVersion1Operations(const Table &t) {
    EXPECT_EQ(t.SendCTPassThruHandler, KORVAN_SendCTPassThru);
    EXPECT_EQ(t.GetFcpTargetMappingHandler, KORVAN_GetFcpTargetMapping);
    EXPECT_EQ(t.GetFcpPersistentBindingHandler, KORVAN_GetFcpPersistentBinding);
    EXPECT_EQ(t.SetRNIDMgmtInfoHandler, KORVAN_SetRNIDMgmtInfo);
    EXPECT_EQ(t.GetRNIDMgmtInfoHandler, KORVAN_GetRNIDMgmtInfo);
    EXPECT_EQ(t.SendRNIDHandler, KORVAN_SendRNID);
    EXPECT_EQ(t.ScsiInquiryHandler, KORVAN_SendScsiInquiry);
    EXPECT_EQ(t.ReportLUNsHandler, KORVAN_SendReportLUNs);
    EXPECT_EQ(t.ReadCapacityHandler, KORVAN_SendReadCapacity);
}

TEST(FabricEntryPoints, FillTheirFieldsInBothTables) {
    // The braces zero the table, so a field that registration leaves out reads as null and fails
    // its comparison.
    HBA_ENTRYPOINTS v1{};
    HBA_RegisterLibrary(&v1);
    expectVersion1Operations(v1);
    HBA_ENTRYPOINTSV2 v2{};
    HBA_RegisterLibraryV2(&v2);
    expectVersion1Operations(v2);
    EXPECT_EQ(v2.GetFcpTargetMappingV2Handler, KORVAN_GetFcpTargetMappingV2);
    EXPECT_EQ(v2.ScsiInquiryV2Handler, KORVAN_ScsiInquiryV2);
    EXPECT_EQ(v2.ScsiReportLUNsV2Handler, KORVAN_ScsiReportLunsV2);
    EXPECT_EQ(v2.ScsiReadCapacityV2Handler, KORVAN_ScsiReadCapacityV2);
    EXPECT_EQ(v2.SendRPSHandler, KORVAN_SendRPS);
    EXPECT_EQ(v2.SendRLSHandler, KORVAN_SendRLS);
    // The handlers have different pointer types and cannot share one list, so each is first
    // reduced to a bool.
    for (auto field : {v2.SendCTPassThruV2Handler == nullptr, v2.SendRNIDV2Handler == nullptr,
                       v2.SendRPLHandler == nullptr, v2.SendSRLHandler == nullptr, v2.SendLIRRHandler == nullptr})
        EXPECT_TRUE(field) << "operations the library does not provide stay null";
}

} // namespace

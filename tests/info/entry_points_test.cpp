// The information entry points in both registration tables, by operation.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "korvan/frame.h"
#include "korvan/info.h"

namespace {

// Works for both table types because they use the same field names for these operations. Comparing
// field by field shows which handler sits in the wrong place.
template <typename Table> void expectInformationOperations(const Table &t) {
    EXPECT_EQ(t.GetAdapterAttributesHandler, KORVAN_GetAdapterAttributes);
    EXPECT_EQ(t.GetAdapterPortAttributesHandler, KORVAN_GetAdapterPortAttributes);
    EXPECT_EQ(t.GetPortStatisticsHandler, KORVAN_GetPortStatistics);
    EXPECT_EQ(t.GetDiscoveredPortAttributesHandler, KORVAN_GetDiscoveredPortAttributes);
    EXPECT_EQ(t.GetPortAttributesByWWNHandler, KORVAN_GetPortAttributesByWWN);
    EXPECT_EQ(t.RefreshInformationHandler, KORVAN_RefreshInformation);
    EXPECT_EQ(t.ResetStatisticsHandler, KORVAN_ResetStatistics);
    EXPECT_EQ(t.GetEventBufferHandler, KORVAN_GetEventBuffer);
}

// Whether any field of the table holds the function.
template <typename Table> bool holds(const Table &t, const void *function) {
    // Treats the table as a plain array of pointers, so it holds only for tables made up of
    // pointer-sized fields. A new field is covered without a change here.
    std::vector<const void *> fields(sizeof(Table) / sizeof(void *));
    std::memcpy(fields.data(), &t, sizeof t);
    for (const void *f : fields)
        if (f == function)
            return true;
    return false;
}

TEST(InformationEntryPoints, FillBothTablesByOperation) {
    // Zeroed first, so that a field the registration leaves out is null and fails the comparison.
    HBA_ENTRYPOINTS v1{};
    HBA_ENTRYPOINTSV2 v2{};
    HBA_RegisterLibrary(&v1);
    HBA_RegisterLibraryV2(&v2);
    expectInformationOperations(v1);
    expectInformationOperations(v2);
    EXPECT_EQ(v2.GetFC4StatisticsHandler, KORVAN_GetFC4Statistics);
}

// Searches whole tables instead of one field, since the function must not turn up under any
// operation. Other tests call it directly.
TEST(InformationEntryPoints, PortAttributesByIndexIsInNeitherTable) {
    HBA_ENTRYPOINTS v1{};
    HBA_ENTRYPOINTSV2 v2{};
    HBA_RegisterLibrary(&v1);
    HBA_RegisterLibraryV2(&v2);
    const void *byIndex = reinterpret_cast<const void *>(&KORVAN_GetPortAttributesByIndex);
    EXPECT_FALSE(holds(v1, byIndex));
    EXPECT_FALSE(holds(v2, byIndex));
}

} // namespace

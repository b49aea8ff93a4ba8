/*
 * Checks the tables of entry points that the library hands to the common HBA library, in version 1
 * and version 2 form. Most tests fill a table with a known byte pattern, register it, and then
 * look at it both by field name and as a plain row of pointers. The row view catches fields that
 * no named check mentions, such as one left unwritten.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "korvan/frame.h"

namespace {

// Every field of a table, as raw pointers, in declaration order.
template <typename Table> std::vector<void *> fields(const Table &t) {
    // The row view works only if a table consists of nothing but pointers. The assertion catches a
    // size that is no multiple of one, and memcpy reads the fields without breaking aliasing
    // rules.
    static_assert(sizeof(Table) % sizeof(void *) == 0);
    std::vector<void *> out(sizeof(Table) / sizeof(void *));
    std::memcpy(out.data(), &t, sizeof t);
    return out;
}

// The 0xAB fill stands for an uninitialised table of the caller. Reading the fields by name
// catches two handlers stored in each other's place.
TEST(Registration, Version1FillsTheFrameOperationsByName) {
    HBA_ENTRYPOINTS t;
    std::memset(&t, 0xAB, sizeof t);
    ASSERT_EQ(HBA_RegisterLibrary(&t), HBA_STATUS_OK);
    EXPECT_EQ(t.GetVersionHandler, KORVAN_GetVersion);
    EXPECT_EQ(t.LoadLibraryHandler, KORVANHBA_LoadLibrary);
    EXPECT_EQ(t.FreeLibraryHandler, KORVANHBA_FreeLibrary);
    EXPECT_EQ(t.GetNumberOfAdaptersHandler, KORVAN_GetNumberOfAdapters);
    EXPECT_EQ(t.GetAdapterNameHandler, KORVAN_GetAdapterName);
    EXPECT_EQ(t.OpenAdapterHandler, KORVAN_OpenAdapter);
    EXPECT_EQ(t.CloseAdapterHandler, KORVAN_CloseAdapter);
    // Nothing is left as it was: each field holds an entry point or null.
    for (void *f : fields(t))
        EXPECT_NE(f, reinterpret_cast<void *>(static_cast<uintptr_t>(0xABABABABABABABABull)));
}

// The 24 fields of version 1 must open the version 2 table in the same order, so they are compared
// by position. The other 30 only have to be written.
TEST(Registration, Version2SharesTheVersion1Fields) {
    HBA_ENTRYPOINTS v1;
    HBA_ENTRYPOINTSV2 v2;
    std::memset(&v2, 0xAB, sizeof v2);
    HBA_RegisterLibrary(&v1);
    ASSERT_EQ(HBA_RegisterLibraryV2(&v2), HBA_STATUS_OK);
    auto f1 = fields(v1);
    auto f2 = fields(v2);
    ASSERT_EQ(f1.size(), 24u);
    ASSERT_EQ(f2.size(), 54u);
    for (std::size_t i = 0; i < f1.size(); ++i)
        EXPECT_EQ(f1[i], f2[i]) << "field " << i;
    for (void *f : f2)
        EXPECT_NE(f, reinterpret_cast<void *>(static_cast<uintptr_t>(0xABABABABABABABABull)));
}

// A null table is not reported as an error: both calls return OK.
TEST(Registration, NullTableIsSurvived) {
    EXPECT_EQ(HBA_RegisterLibrary(nullptr), HBA_STATUS_OK);
    EXPECT_EQ(HBA_RegisterLibraryV2(nullptr), HBA_STATUS_OK);
}

// The version can be asked for without loading the library first. The load is paired with a free,
// so no state is left for later tests.
TEST(Registration, VersionIsOneBeforeAndAfterLoad) {
    EXPECT_EQ(KORVAN_GetVersion(), 1u);
    KORVANHBA_LoadLibrary();
    EXPECT_EQ(KORVAN_GetVersion(), 1u);
    KORVANHBA_FreeLibrary();
}

} // namespace

namespace {

// The operations the library does not provide: their fields stay null.
TEST(Registration, Version2LeavesExactlyTheUnprovidedOperationsNull) {
    // Two checks work together: the 14 fields listed below must be null, and the table must hold
    // 14 nulls in all, so no other operation can be missing. Whoever adds one of these operations
    // has to change both.
    HBA_ENTRYPOINTSV2 t;
    std::memset(&t, 0xAB, sizeof t);
    HBA_RegisterLibraryV2(&t);
    const void *unprovided[] = {
        reinterpret_cast<void *>(t.OpenAdapterByWWNHandler),
        reinterpret_cast<void *>(t.SendCTPassThruV2Handler),
        reinterpret_cast<void *>(t.RefreshAdapterConfigurationHandler),
        reinterpret_cast<void *>(t.SendRNIDV2Handler),
        reinterpret_cast<void *>(t.GetVendorLibraryAttributesHandler),
        reinterpret_cast<void *>(t.RegisterForAdapterAddEventsHandler),
        reinterpret_cast<void *>(t.RegisterForAdapterEventsHandler),
        reinterpret_cast<void *>(t.RegisterForAdapterPortStatEventsHandler),
        reinterpret_cast<void *>(t.RegisterForTargetEventsHandler),
        reinterpret_cast<void *>(t.RegisterForLinkEventsHandler),
        reinterpret_cast<void *>(t.SendRPLHandler),
        reinterpret_cast<void *>(t.SendSRLHandler),
        reinterpret_cast<void *>(t.SendLIRRHandler),
        reinterpret_cast<void *>(t.GetFCPStatisticsHandler),
    };
    for (const void *f : unprovided)
        EXPECT_EQ(f, nullptr);
    auto all = fields(t);
    EXPECT_EQ(std::count(all.begin(), all.end(), nullptr), 14);
}

TEST(Registration, Version1FillsEveryOperation) {
    HBA_ENTRYPOINTS t;
    // Zeros instead of 0xAB here, so that a field the library skips shows up as null and is
    // counted.
    std::memset(&t, 0, sizeof t);
    HBA_RegisterLibrary(&t);
    auto all = fields(t);
    EXPECT_EQ(std::count(all.begin(), all.end(), nullptr), 0);
}

} // namespace

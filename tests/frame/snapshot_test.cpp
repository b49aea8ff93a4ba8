/*
 * Checks what the library copies into its global tables, sniaAdapters and adapters, when it
 * starts, and how loading and freeing treat them. Each test describes a simulated world, starts
 * the library on it, and then looks at the tables or at the simulator's journal of calls. Failures
 * are armed before the start, because the calls they concern happen during it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "support/sim_fixture.h"

namespace {

using korvan::test::journalOf;
using korvan::test::SimTest;
using korvan::test::singleAdapterWorld;

// A world of one adapter with one port; only the parts that the tests vary are parameters.
std::string worldWith(std::string_view serial, std::string_view portWwn, std::string_view driver = "8.0.16",
                      std::string_view pciId = "0x11223344") {
    return std::string(R"({"adapters": [{"model": "XY100", "serial_number": ")") + std::string(serial) +
           R"(", "node_wwn": "20:00:00:00:00:00:00:01", "driver_version": ")" + std::string(driver) +
           R"(", "pci_id": ")" + std::string(pciId) + R"(", "ports": [{"port_wwn": ")" + std::string(portWwn) +
           R"("}]}]})";
}

class Snapshot : public SimTest {};

// Bytes 2 to 4 of the WWN, 11:22:33, become the vendor id. The last three, 0a:1b:2c, are appended
// to the serial number as one hex number, so the leading zero is lost: a1b2c.
TEST_F(Snapshot, VendorIdAndSerialSuffixComeFromPortZeroWwn) {
    start(worldWith("ABC", "10:00:11:22:33:0a:1b:2c"));
    const auto &a = sniaAdapters[0].adapterAttributes;
    EXPECT_STREQ(a.SerialNumber, "ABC a1b2c");
    EXPECT_EQ(a.VendorSpecificID, 0x112233u);
}

// The suffix would need 6 more characters, 66 in all, and the field has 64. It is left out whole
// instead of being cut.
TEST_F(Snapshot, SerialWithoutRoomForTheSuffixIsKept) {
    std::string serial(60, 'S');
    start(worldWith(serial, "10:00:11:22:33:0a:1b:2c"));
    EXPECT_EQ(std::string(sniaAdapters[0].adapterAttributes.SerialNumber), serial);
}

TEST_F(Snapshot, UnfilledStatisticsReadMinusOne) {
    // Fails the first statistics call, the one for port 0. The value -1 marks a counter as
    // unknown, which 0 could not do, and the port's attributes must be filled all the same.
    pqdsim_fail_call("GetPortStatistics", 1, HBA_STATUS_ERROR);
    start(singleAdapterWorld());
    const auto &s = sniaAdapters[0].ports[0].portStatistics;
    EXPECT_EQ(s.TxFrames, -1);
    EXPECT_EQ(s.InvalidCRCCount, -1);
    // Port 1 does not exist: the library leaves it unfilled too.
    EXPECT_EQ(sniaAdapters[0].ports[1].portStatistics.RxWords, -1);
    EXPECT_EQ(sniaAdapters[0].ports[0].portAttributes.PortState, uint32_t(HBA_PORTSTATE_ONLINE));
}

// This world's adapter has one port, yet port 1 is asked for as well.
TEST_F(Snapshot, BothPortsAreAskedWhateverTheAdapterHas) {
    start(singleAdapterWorld());
    auto stats = journalOf("GetPortStatistics");
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0].args.at(0), 0u);
    EXPECT_EQ(stats[1].args.at(0), 1u);
}

struct SwapCase {
    const char *driver;
    uint32_t expected;
};

class IdentificationWord : public SimTest, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(IdentificationWord, OldDriversReportItReversed) {
    // The simulated old driver reverses the word; the library restores it,
    // so the table always holds the adapter's real word.
    start(worldWith("S", "10:00:00:00:00:00:00:01", GetParam().driver));
    EXPECT_EQ(adapters[0].pciIdWord, GetParam().expected);
}

// An old driver, a newer one and one without version text must all end with the same word.
INSTANTIATE_TEST_SUITE_P(Drivers, IdentificationWord,
                         ::testing::Values(SwapCase{"7.3.2", 0x11223344u}, SwapCase{"8.0.16", 0x11223344u},
                                           SwapCase{"", 0x11223344u}));

class Lifecycle : public SimTest {};

TEST_F(Lifecycle, StartRefreshesEveryAdapterAndFreeReleasesTheLibrary) {
    start(singleAdapterWorld());
    EXPECT_EQ(AdapterNum, 1u);
    EXPECT_EQ(journalOf("InitDiagEnv").size(), 1u);
    EXPECT_EQ(journalOf("RefreshInformation").size(), 1u);
    KORVANHBA_FreeLibrary();
    EXPECT_EQ(journalOf("FreeDiagEnv").size(), 1u);
    // So the adapter count alone does not tell whether the library is loaded.
    EXPECT_EQ(AdapterNum, 1u) << "tables keep their contents until the next load";
    EXPECT_EQ(KORVANHBA_LoadLibrary(), HBA_STATUS_OK);
    EXPECT_EQ(journalOf("InitDiagEnv").size(), 2u);
}

// An adapter whose refresh fails is still listed and can be named.
TEST_F(Lifecycle, RefreshFailuresAreIgnored) {
    pqdsim_fail_call("RefreshInformation", 1, HBA_STATUS_ERROR);
    start(singleAdapterWorld());
    char name[256];
    EXPECT_EQ(KORVAN_GetAdapterName(0, name), HBA_STATUS_OK);
}

struct CountCase {
    uint64_t reported;
    uint32_t adapters;
};

class AdapterCount : public SimTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(AdapterCount, NeverIndexesPastTheTables) {
    // World and library are started separately here, so that the count InitDiagEnv returns can be
    // replaced in between.
    loadWorld(singleAdapterWorld());
    pqdsim_fail_call("InitDiagEnv", 1, GetParam().reported);
    KORVAN_InitLibrary();
    EXPECT_EQ(KORVAN_GetNumberOfAdapters(), GetParam().adapters);
}

// 257 is cut to the 256 entries of the tables. The last two have the top bit set, which makes them
// negative as signed 32-bit numbers, and count as no adapters.
INSTANTIATE_TEST_SUITE_P(Counts, AdapterCount,
                         ::testing::Values(CountCase{0, 0}, CountCase{257, 256}, CountCase{0xFFFFFFFFu, 0},
                                           CountCase{0x80000000u, 0}));

} // namespace

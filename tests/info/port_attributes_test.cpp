/*
 * Tests the port attribute queries, for the adapter's own port, for discovered ports by position,
 * by index and by WWN, on a simulated adapter. Beyond passing on the library's record, they fill
 * in a device name and a symbolic name, and the tests pin when each is done. open() starts the
 * simulation, opens the adapter and clears the journal, which then shows whether the library or
 * the name server was asked. The snapshot in sniaAdapters matters as well: a failed query for the
 * own port is answered from it, and KORVAN_RefreshInformation has to run before changes in the
 * simulation become visible.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "korvan/info.h"
#include "support/file_tree.h"
#include "support/sim_fixture.h"

namespace {

using korvan::test::FileTree;
using korvan::test::journal;
using korvan::test::journalOf;
using korvan::test::SimTest;

// One adapter whose port sees remote ports of every state and type the
// symbolic-name rule tells apart.
std::string portWorld(std::string_view driver = "8.0.16", std::string_view ports = "") {
    // A caller's ports replace the whole JSON array, so "[]" gives an adapter without any. In the
    // default list the order matters: tests address the remote ports by position, 0 for "remote-n"
    // up to 5 for the one without a name.
    std::string own = ports.empty() ? R"([{
        "port_wwn": "10:00:00:e0:8b:00:00:01", "fabric_name": "10:00:00:05:1e:00:00:01",
        "port_fc_id": "0x010200", "symbolic_name": "port-zero",
        "discovered": [
          {"node_wwn": "50:00:00:00:00:00:00:10", "port_wwn": "50:00:00:00:00:00:00:11", "port_fc_id": "0x010300",
           "symbolic_name": "remote-n", "scsi_target": 3},
          {"node_wwn": "50:00:00:00:00:00:00:20", "port_wwn": "50:00:00:00:00:00:00:21", "port_fc_id": "0x010400",
           "symbolic_name": "remote-nl", "port_type": "nl_port"},
          {"node_wwn": "50:00:00:00:00:00:00:30", "port_wwn": "50:00:00:00:00:00:00:31", "port_fc_id": "0x010500",
           "symbolic_name": "remote-offline", "port_state": "offline"},
          {"node_wwn": "50:00:00:00:00:00:00:40", "port_wwn": "50:00:00:00:00:00:00:41", "port_fc_id": "0x010600",
           "symbolic_name": "remote-linkdown", "port_state": "linkdown"},
          {"node_wwn": "50:00:00:00:00:00:00:50", "port_wwn": "50:00:00:00:00:00:00:51", "port_fc_id": "0x010700",
           "symbolic_name": "remote-f", "port_type": "f_port"},
          {"node_wwn": "50:00:00:00:00:00:00:60", "port_wwn": "50:00:00:00:00:00:00:61", "port_fc_id": "0x010800"}
        ]}])"
                                 : std::string(ports);
    // Host 4 and instance 1 reappear in the expected device names, "/sys/class/scsi_host/host4"
    // and, for the older driver, first host plus instance.
    return R"({"adapters": [{"model": "KV8200", "node_wwn": "20:00:00:e0:8b:00:00:01",
        "driver_version": ")" + std::string(driver) + R"(", "pci_id": "0xF7001AC7", "scsi_host": 4,
        "driver_instance": 1, "ports": )" + own + "}]}";
}

// Looks at the whole field, not just the first character, so text left behind a terminator is
// found too.
bool allZero(const char (&field)[256]) {
    return std::all_of(field, field + 256, [](char c) { return c == 0; });
}

class PortAttributes : public SimTest {
  protected:
    // The record is filled with 0x5A so that a field nobody wrote cannot pass for an empty one. A
    // test that needs its own file tree creates it before calling this.
    void open(const std::string &json) {
        start(json);
        handle = KORVAN_OpenAdapter(const_cast<char *>("Korvan-KV8200-1"));
        ASSERT_NE(handle, 0u);
        pqdsim_journal_clear();
        std::memset(&record, 0x5A, sizeof record);
    }
    HBA_HANDLE handle = 0;
    HBA_PORTATTRIBUTES record;
};

TEST_F(PortAttributes, OwnPortHasItsHostDirectoryAndTheNameServersName) {
    open(portWorld());
    ASSERT_EQ(KORVAN_GetAdapterPortAttributes(handle, 0, &record), HBA_STATUS_OK);
    EXPECT_STREQ(record.OSDeviceName, "/sys/class/scsi_host/host4");
    EXPECT_STREQ(record.PortSymbolicName, "port-zero");
    EXPECT_EQ(record.PortFcId, 0x010200u);
    EXPECT_EQ(record.NumberofDiscoveredPorts, 6u);
    // FCP, type 8, is bit 8 of the first big-endian word of the FC-4 types.
    EXPECT_EQ(record.PortSupportedFc4Types.bits[2], 0x01);
    EXPECT_EQ(record.PortSupportedFc4Types.bits[1], 0x00);
}

// The adapter has one port, so entry 1 of the snapshot has no port behind it and must be zero
// throughout.
TEST_F(PortAttributes, SnapshotHoldsTheNamedPortsAndAnEmptyRecordForAMissingOne) {
    open(portWorld());
    const HBA_PORTATTRIBUTES &port0 = sniaAdapters[0].ports[0].portAttributes;
    EXPECT_STREQ(port0.OSDeviceName, "/sys/class/scsi_host/host4");
    EXPECT_STREQ(port0.PortSymbolicName, "port-zero");
    HBA_PORTATTRIBUTES zero{};
    EXPECT_EQ(std::memcmp(&sniaAdapters[0].ports[1].portAttributes, &zero, sizeof zero), 0);
}

// With driver 7.3.2 the name comes from /proc instead of /sys. The lowest host file there is 3,
// and instance 1 makes it 4. For the discovered port, ",3" is appended, which is its scsi_target
// and not the host number.
TEST_F(PortAttributes, OlderDriverNamesThePortByItsProcfsFile) {
    FileTree tree;
    tree.file("/proc/scsi/ravn/3");
    tree.file("/proc/scsi/ravn/4");
    open(portWorld("7.3.2"));
    ASSERT_EQ(KORVAN_GetAdapterPortAttributes(handle, 0, &record), HBA_STATUS_OK);
    EXPECT_STREQ(record.OSDeviceName, "/proc/scsi/ravn/4") << "first host 3 plus instance 1";
    // A discovered port's locator names its SCSI target.
    ASSERT_EQ(KORVAN_GetPortAttributesByIndex(handle, 0, 0, &record), HBA_STATUS_OK);
    EXPECT_STREQ(record.OSDeviceName, "/proc/scsi/ravn/4,3");
}

// No host files exist in this tree, so no number can be worked out. The query still succeeds, and
// the field must have been cleared, since the record started out as 0x5A.
TEST_F(PortAttributes, NameThatCannotBeMadeLeavesAnAllZeroField) {
    FileTree emptyRoot;
    open(portWorld("7.3.2"));
    ASSERT_EQ(KORVAN_GetAdapterPortAttributes(handle, 0, &record), HBA_STATUS_OK);
    EXPECT_TRUE(allZero(record.OSDeviceName));
    ASSERT_EQ(KORVAN_GetPortAttributesByIndex(handle, 0, 0, &record), HBA_STATUS_OK);
    EXPECT_TRUE(allZero(record.OSDeviceName));
}

struct RemoteCase {
    // The position in the discovered list of portWorld().
    uint32_t index;
    const char *expected;
    bool asked;
};

class PortSymbolicName : public PortAttributes, public ::testing::WithParamInterface<RemoteCase> {};

// The journal count tells apart two kinds of empty name: a port that was not asked about, and one
// that was but has nothing registered.
TEST_P(PortSymbolicName, ComesFromTheNameServerOnlyForAttachedPorts) {
    open(portWorld());
    ASSERT_EQ(KORVAN_GetDiscoveredPortAttributes(handle, 0, GetParam().index, &record), HBA_STATUS_OK);
    EXPECT_STREQ(record.PortSymbolicName, GetParam().expected);
    EXPECT_EQ(journalOf("SendCTPassThru").size(), GetParam().asked ? 1u : 0u);
    EXPECT_TRUE(allZero(record.OSDeviceName)) << "a discovered port gets no device name here";
}

// Ports 2 and 3 are ruled out by their state, offline and linkdown, port 4 by its type, f_port.
INSTANTIATE_TEST_SUITE_P(RemotePorts, PortSymbolicName,
                         ::testing::Values(RemoteCase{0, "remote-n", true}, RemoteCase{1, "remote-nl", true},
                                           RemoteCase{2, "", false}, RemoteCase{3, "", false},
                                           RemoteCase{4, "", false},
                                           RemoteCase{5, "", true})); // asked, nothing registered

// This query fills in the device name of the adapter's host, which
// KORVAN_GetDiscoveredPortAttributes leaves zero. With six discovered ports the valid indexes are
// 0 to 5, so 6 is the first one refused.
TEST_F(PortAttributes, ByIndexResolvesTheDeviceName) {
    open(portWorld());
    ASSERT_EQ(KORVAN_GetPortAttributesByIndex(handle, 0, 0, &record), HBA_STATUS_OK);
    EXPECT_STREQ(record.OSDeviceName, "/sys/class/scsi_host/host4");
    EXPECT_STREQ(record.PortSymbolicName, "remote-n");
    EXPECT_EQ(KORVAN_GetPortAttributesByIndex(handle, 0, 6, &record), HBA_STATUS_ERROR_ILLEGAL_INDEX);
}

TEST_F(PortAttributes, ByWwnFindsOwnAndDiscoveredPortsWithoutAPortCheck) {
    open(portWorld());
    HBA_WWN own = {{0x10, 0, 0, 0xe0, 0x8b, 0, 0, 0x01}};
    ASSERT_EQ(KORVAN_GetPortAttributesByWWN(handle, own, &record), HBA_STATUS_OK);
    EXPECT_STREQ(record.PortSymbolicName, "port-zero");
    HBA_WWN remote = {{0x50, 0, 0, 0, 0, 0, 0, 0x21}};
    ASSERT_EQ(KORVAN_GetPortAttributesByWWN(handle, remote, &record), HBA_STATUS_OK);
    EXPECT_STREQ(record.PortSymbolicName, "remote-nl");
    EXPECT_STREQ(record.OSDeviceName, "/sys/class/scsi_host/host4");
    auto asked = journalOf("GetPortAttributesByWWN");
    // Two entries, so the adapter's own port is looked up through the library as well and not
    // answered from the snapshot.
    ASSERT_EQ(asked.size(), 2u);
    // The name is handed on with its eight bytes in stored order.
    EXPECT_EQ(asked[1].buffers.at(0), std::vector<uint8_t>(remote.wwn, remote.wwn + 8));
    HBA_WWN unknown = {{0x50, 0, 0, 0, 0, 0, 0, 0x99}};
    EXPECT_EQ(KORVAN_GetPortAttributesByWWN(handle, unknown, &record), HBA_STATUS_ERROR_ILLEGAL_WWN);
}

// There is one port, number 0, so 1 is the smallest number out of range. It is refused before the
// library is asked.
TEST_F(PortAttributes, PortNumberOfNumberOfPortsIsRefused) {
    open(portWorld());
    EXPECT_EQ(KORVAN_GetAdapterPortAttributes(handle, 1, &record), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(KORVAN_GetDiscoveredPortAttributes(handle, 1, 0, &record), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(KORVAN_GetPortAttributesByIndex(handle, 1, 0, &record), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_TRUE(journalOf("GetAdapterPortAttributes").empty());
    EXPECT_TRUE(journalOf("GetDiscoveredPortAttributes").empty());
}

// With no ports, even number 0 is out of range.
TEST_F(PortAttributes, AdapterWithoutPortsRefusesEveryPortQuery) {
    open(portWorld("8.0.16", "[]"));
    EXPECT_EQ(KORVAN_GetAdapterPortAttributes(handle, 0, &record), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(KORVAN_GetDiscoveredPortAttributes(handle, 0, 0, &record), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(KORVAN_GetPortAttributesByIndex(handle, 0, 0, &record), HBA_STATUS_ERROR_ILLEGAL_INDEX);
}

TEST_F(PortAttributes, BadHandlesAndMissingRecordsAreRefused) {
    open(portWorld());
    HBA_WWN any{};
    const HBA_HANDLE bad = handle + 1;
    EXPECT_EQ(KORVAN_GetAdapterPortAttributes(bad, 0, &record), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(KORVAN_GetDiscoveredPortAttributes(bad, 0, 0, &record), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(KORVAN_GetPortAttributesByIndex(bad, 0, 0, &record), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(KORVAN_GetPortAttributesByWWN(bad, any, &record), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(KORVAN_GetAdapterPortAttributes(handle, 0, nullptr), HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(KORVAN_GetDiscoveredPortAttributes(handle, 0, 0, nullptr), HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(KORVAN_GetPortAttributesByIndex(handle, 0, 0, nullptr), HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(KORVAN_GetPortAttributesByWWN(handle, any, nullptr), HBA_STATUS_ERROR_ARG);
    // The whole journal is empty, so handle and record pointer are checked before any call to the
    // library, for the WWN query too.
    EXPECT_TRUE(journal().empty());
}

// The caller gets the error status and, byte for byte, the snapshot record. No new name-server
// request is made for it.
TEST_F(PortAttributes, FailedOwnPortQueryReturnsTheSnapshotCopyUntouchedByTheRules) {
    open(portWorld());
    pqdsim_fail_call("GetAdapterPortAttributes", 1, HBA_STATUS_ERROR_BUSY);
    EXPECT_EQ(KORVAN_GetAdapterPortAttributes(handle, 0, &record), HBA_STATUS_ERROR_BUSY);
    EXPECT_EQ(std::memcmp(&record, &sniaAdapters[0].ports[0].portAttributes, sizeof record), 0);
    EXPECT_TRUE(journalOf("SendCTPassThru").empty());
}

// Differs from the own port: no snapshot is copied in for a discovered port, so the 0x5A fill from
// open() is still there.
TEST_F(PortAttributes, FailedDiscoveredQueryLeavesTheRecordAsTheLibraryLeftIt) {
    open(portWorld());
    HBA_PORTATTRIBUTES before = record;
    pqdsim_fail_call("GetDiscoveredPortAttributes", 1, HBA_STATUS_ERROR);
    EXPECT_EQ(KORVAN_GetDiscoveredPortAttributes(handle, 0, 0, &record), HBA_STATUS_ERROR);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
}

// Until the refresh the own-port query reports stale data and returns the snapshot, which still
// says online. Afterwards it succeeds with the new state, and a port with its link down gets no
// symbolic name.
TEST_F(PortAttributes, ChangedWorldIsStaleUntilRefreshed) {
    open(portWorld());
    ASSERT_EQ(pqdsim_set_port_state(0, 0, HBA_PORTSTATE_LINKDOWN), 0);
    EXPECT_EQ(KORVAN_GetAdapterPortAttributes(handle, 0, &record), HBA_STATUS_ERROR_STALE_DATA);
    EXPECT_EQ(record.PortState, uint32_t(HBA_PORTSTATE_ONLINE)) << "the snapshot copy";
    EXPECT_EQ(KORVAN_GetDiscoveredPortAttributes(handle, 0, 0, &record), HBA_STATUS_ERROR_STALE_DATA);
    KORVAN_RefreshInformation(handle);
    ASSERT_EQ(KORVAN_GetAdapterPortAttributes(handle, 0, &record), HBA_STATUS_OK);
    EXPECT_EQ(record.PortState, uint32_t(HBA_PORTSTATE_LINKDOWN));
    EXPECT_STREQ(record.PortSymbolicName, "");
}

// The ports behind the removed one move up: the count goes from 6 to 5, and index 0 now gives
// "remote-nl", which was at index 1.
TEST_F(PortAttributes, RemovedDiscoveredPortIsGoneAfterTheRefresh) {
    open(portWorld());
    ASSERT_EQ(pqdsim_remove_discovered(0, 0, 0), 0);
    KORVAN_RefreshInformation(handle);
    ASSERT_EQ(KORVAN_GetAdapterPortAttributes(handle, 0, &record), HBA_STATUS_OK);
    EXPECT_EQ(record.NumberofDiscoveredPorts, 5u);
    ASSERT_EQ(KORVAN_GetDiscoveredPortAttributes(handle, 0, 0, &record), HBA_STATUS_OK);
    EXPECT_STREQ(record.PortSymbolicName, "remote-nl");
}

} // namespace

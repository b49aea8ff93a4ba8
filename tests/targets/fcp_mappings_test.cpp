// FCP target mappings and persistent bindings through the library: the
// structure passed through, the LUN device names resolved in place, and the
// port check of the version 2 call.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "korvan/targets.h"
#include "support/file_tree.h"
#include "support/scsi_world.h"

namespace {

using namespace korvan::test;

// A caller's structure with room for `n` entries, filled with 0x5A.
template <typename Table, typename Entry> struct Room {
    // Table already declares one entry, so `n` more leave a spare one behind the room the caller
    // announces. Tests read entry(n) there without leaving the vector. With n = 2, entries 0 and 1
    // are on offer and entry 2 must keep its fill. NumberOfEntries is the one field set here: it
    // carries the capacity in and the count out.
    explicit Room(HBA_UINT32 n) : bytes(sizeof(Table) + n * sizeof(Entry), 0x5A) { table()->NumberOfEntries = n; }
    Table *table() { return reinterpret_cast<Table *>(bytes.data()); }
    Entry &entry(std::size_t i) { return *(table()->entry + i); } // past the declared single entry
    std::vector<uint8_t> bytes;
};
using Mapping = Room<HBA_FCPTARGETMAPPING, HBA_FCPSCSIENTRY>;
using MappingV2 = Room<HBA_FCPTARGETMAPPINGV2, HBA_FCPSCSIENTRYV2>;
using Bindings = Room<HBA_FCPBINDING, HBA_FCPBINDINGENTRY>;

// Adapter 0 maps target A's four LUNs, the offline target's one and the
// four of target B whose OS LUN fits 32 bits.
constexpr HBA_UINT32 kMappedLuns = 9;

class FcpMappings : public ScsiWorldTest {};

// With driver 8.1.4 the name is the part after the colon of the block entry, so "block:sdc"
// becomes "/dev/sdc". The scsi_generic entry beside it must not win, or the result would be
// "/dev/sg3".
TEST_F(FcpMappings, ListTheMappedLunsWithTheirDeviceNames) {
    FileTree tree;
    tree.directory("/sys/class/scsi_device/4:0:0:0/device/scsi_generic:sg3");
    tree.directory("/sys/class/scsi_device/4:0:0:0/device/block:sdc");
    open("8.1.4");
    Mapping m(16);
    ASSERT_EQ(KORVAN_GetFcpTargetMapping(adapter0, m.table()), HBA_STATUS_OK);
    // The capacity of 16 has been replaced by the count of entries written.
    ASSERT_EQ(m.table()->NumberOfEntries, kMappedLuns);
    const HBA_FCPSCSIENTRY &e = m.entry(0);
    EXPECT_STREQ(e.ScsiId.OSDeviceName, "/dev/sdc");
    EXPECT_EQ(e.ScsiId.ScsiBusNumber, 0u);
    EXPECT_EQ(e.ScsiId.ScsiTargetNumber, 0u);
    EXPECT_EQ(e.ScsiId.ScsiOSLun, 0u);
    EXPECT_EQ(e.FcpId.FcId, 0x010400u);
    EXPECT_EQ(std::memcmp(e.FcpId.PortWWN.wwn, kTargetA.wwn, 8), 0);
    EXPECT_EQ(uint64_t(m.entry(2).FcpId.FcpLun), kTapeLun);
    EXPECT_STREQ(m.entry(2).ScsiId.OSDeviceName, "") << "no sysfs entries: the search leaves it empty";
    // Indexes 0 to 8 are filled, so index 9 is the first that must still hold the fill: four bytes
    // of 0x5A read as one 32-bit number.
    EXPECT_EQ(m.entry(kMappedLuns).ScsiId.ScsiBusNumber, 0x5A5A5A5Au) << "nothing past the entries";
}

// Nothing is kept from one call to the next: a LUN the administrator adds
// between two calls gets its name from the second.
TEST_F(FcpMappings, EveryCallLooksAtTheFileSystemAfresh) {
    FileTree tree;
    // The lowest host file present is 2, and the adapter's instance number is added to it. Entry 0
    // therefore reads host 2, target 0, LUN 0, and entry 3 differs in the LUN alone.
    tree.file("/proc/scsi/ravn/2");
    open("7.3.2");
    Mapping first(16);
    ASSERT_EQ(KORVAN_GetFcpTargetMapping(adapter0, first.table()), HBA_STATUS_OK);
    EXPECT_STREQ(first.entry(0).ScsiId.OSDeviceName, "/proc/scsi/ravn/2,0,0");
    EXPECT_STREQ(first.entry(3).ScsiId.OSDeviceName, "/proc/scsi/ravn/2,0,3");
    // A lower host file moves the starting number from 2 to 0, so the same LUN must change its
    // name. A starting number remembered from the first call would still give
    // "/proc/scsi/ravn/2,0,0".
    tree.file("/proc/scsi/ravn/0");
    Mapping second(16);
    ASSERT_EQ(KORVAN_GetFcpTargetMapping(adapter0, second.table()), HBA_STATUS_OK);
    EXPECT_STREQ(second.entry(0).ScsiId.OSDeviceName, "/proc/scsi/ravn/0,0,0");
}

TEST_F(FcpMappings, DriverEightZeroNamesEveryLunOfACallFromOneLookAtDev) {
    FileTree tree;
    // For driver 8.0 the sysfs dev files give each LUN a device number, and the name is that of
    // the /dev node with the same number and kind: 8:32 leads to sdc, 9:0 to the character node
    // st0. LUN 3 has the number 8:48 but no node at first, which must leave its name empty without
    // disturbing the others.
    tree.file("/sys/class/scsi_device/4:0:0:0/device/block/dev", "8:32\n");
    tree.file("/sys/class/scsi_device/4:0:0:2/device/tape/dev", "9:0\n");
    tree.file("/sys/class/scsi_device/4:0:0:3/device/block/dev", "8:48\n");
    KORVAN_REQUIRE_NODE(tree, "/dev/st0", false, 9, 0);
    KORVAN_REQUIRE_NODE(tree, "/dev/sdc", true, 8, 32);
    open("8.0.16");
    Mapping first(16);
    ASSERT_EQ(KORVAN_GetFcpTargetMapping(adapter0, first.table()), HBA_STATUS_OK);
    EXPECT_STREQ(first.entry(0).ScsiId.OSDeviceName, "/dev/sdc");
    EXPECT_STREQ(first.entry(2).ScsiId.OSDeviceName, "/dev/st0");
    EXPECT_STREQ(first.entry(3).ScsiId.OSDeviceName, "") << "no node has its number yet";
    // The node appears after the first call has gone through /dev. Entry 3 gets its name only if
    // the second call reads the directory again instead of reusing the earlier result.
    KORVAN_REQUIRE_NODE(tree, "/dev/sdd", true, 8, 48);
    Mapping second(16);
    ASSERT_EQ(KORVAN_GetFcpTargetMapping(adapter0, second.table()), HBA_STATUS_OK);
    EXPECT_STREQ(second.entry(3).ScsiId.OSDeviceName, "/dev/sdd");
}

TEST_F(FcpMappings, AnEntryWithoutADeviceNameIsReturnedUnchanged) {
    open("8.1.4");
    Mapping m(16);
    ASSERT_EQ(KORVAN_GetFcpTargetMapping(adapter0, m.table()), HBA_STATUS_OK);
    const HBA_FCPSCSIENTRY &unattached = m.entry(1);
    // All 256 bytes are compared, since a string comparison would stop at the first NUL and miss
    // remains of a locator behind it. The numbers around the name must still be filled in.
    EXPECT_TRUE(std::all_of(unattached.ScsiId.OSDeviceName, unattached.ScsiId.OSDeviceName + 256,
                            [](char c) { return c == 0; }));
    EXPECT_EQ(unattached.ScsiId.ScsiOSLun, 1u);
    EXPECT_EQ(uint64_t(unattached.FcpId.FcpLun), kLun1);
}

TEST_F(FcpMappings, NewerDriversLeaveTheRecordInPlace) {
    open("8.2.0.30");
    Mapping m(16);
    ASSERT_EQ(KORVAN_GetFcpTargetMapping(adapter0, m.table()), HBA_STATUS_OK);
    // The locator begins with the driver's name, so a field left unresolved reads as the string
    // "ravn".
    EXPECT_STREQ(m.entry(0).ScsiId.OSDeviceName, "ravn");
}

TEST_F(FcpMappings, TooLittleRoomGivesMoreDataAndLeavesNamesUnresolved) {
    FileTree tree;
    // This entry would turn LUN 0 into "/dev/sdc" if names were resolved, so the "ravn" below
    // shows that the step is skipped when the call reports too little room.
    tree.directory("/sys/class/scsi_device/4:0:0:0/device/block:sdc");
    open("8.1.4");
    Mapping m(2);
    EXPECT_EQ(KORVAN_GetFcpTargetMapping(adapter0, m.table()), HBA_STATUS_ERROR_MORE_DATA);
    // The count returned is the number needed, 9, not the 2 entries that fitted. A caller can size
    // its next structure by it.
    EXPECT_EQ(m.table()->NumberOfEntries, kMappedLuns);
    EXPECT_STREQ(m.entry(0).ScsiId.OSDeviceName, "ravn") << "the locator, not a device name";
    // Entry 2 is the spare one behind the announced room, so any write past the capacity shows
    // here.
    EXPECT_EQ(m.entry(2).ScsiId.ScsiBusNumber, 0x5A5A5A5Au);
}

TEST_F(FcpMappings, PersistentBindingsListTheBoundTargets) {
    open("8.2.0.30");
    Bindings b(16);
    ASSERT_EQ(KORVAN_GetFcpPersistentBinding(adapter0, b.table()), HBA_STATUS_OK);
    ASSERT_EQ(b.table()->NumberOfEntries, 8u);
    EXPECT_EQ(b.entry(0).type, TO_WWN);
    // Entry 4 is bound by port address, so its FcId is what identifies the target. Its LUN has the
    // 01 in the first byte, where kLun1 has it in the second, so a reading that swaps or drops
    // bytes would show. The device name stays the bare locator.
    EXPECT_EQ(b.entry(4).type, TO_D_ID);
    EXPECT_EQ(b.entry(4).FcId, 0x010700u);
    EXPECT_EQ(uint64_t(b.entry(4).FcpId.FcpLun), 0x0100000000000000u);
    EXPECT_STREQ(b.entry(4).ScsiId.OSDeviceName, "ravn");
}

TEST_F(FcpMappings, VersionTwoListsOnePortFoundAtTheSecondPort) {
    open("8.2.0.30");
    MappingV2 m(8);
    ASSERT_EQ(KORVAN_GetFcpTargetMappingV2(adapter0, kPort1, m.table()), HBA_STATUS_OK);
    ASSERT_EQ(m.table()->NumberOfEntries, 4u);
    EXPECT_EQ(std::memcmp(m.entry(0).FcpId.PortWWN.wwn, kTargetB.wwn, 8), 0);
    // The LUID is the LU designator of the device identification page.
    const auto *luid = reinterpret_cast<const uint8_t *>(m.entry(0).LUID.buffer);
    // Byte 1 holds the designator type, 3 for NAA, with the association bits zero for the logical
    // unit. Byte 3 is the length of what follows the four-byte header, and the high half of byte 4
    // is the NAA format, 6, which takes 16 bytes.
    EXPECT_EQ(luid[1], 0x03);
    EXPECT_EQ(luid[3], 16);
    EXPECT_EQ(luid[4] >> 4, 6);
    auto calls = journalOf("PQD_GetFcpTargetMappingV2");
    ASSERT_EQ(calls.size(), 1u);
    // The WWN is compared as eight raw bytes because it contains zeros, the last byte among them.
    // Handling it as a string would cut it short.
    EXPECT_EQ(calls[0].buffers.at(0), std::vector<uint8_t>(kPort1.wwn, kPort1.wwn + 8));
}

TEST_F(FcpMappings, VersionTwoRefusesAWwnOfNoPortWithoutAskingTheAdapter) {
    open("8.2.0.30");
    // The WWN belongs to a real port, but of another adapter, so the check has to look among the
    // ports of the given handle. An adapter with no ports must refuse it in the same way.
    for (HBA_HANDLE h : {adapter0, noPorts}) {
        MappingV2 m(8);
        EXPECT_EQ(KORVAN_GetFcpTargetMappingV2(h, kOtherAdapterPort, m.table()), HBA_STATUS_ERROR_ILLEGAL_WWN);
        // A refusal leaves the caller's structure as it was: the count is still the capacity and
        // the entries keep their fill.
        EXPECT_EQ(m.table()->NumberOfEntries, 8u);
        EXPECT_EQ(m.entry(0).ScsiId.ScsiBusNumber, 0x5A5A5A5Au);
    }
    EXPECT_TRUE(journalOf("PQD_GetFcpTargetMappingV2").empty());
}

TEST_F(FcpMappings, BadHandlesAndMissingStructuresAreRefused) {
    open("8.2.0.30");
    Mapping m(4);
    EXPECT_EQ(KORVAN_GetFcpTargetMapping(adapter0, nullptr), HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(KORVAN_GetFcpPersistentBinding(adapter0, nullptr), HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(KORVAN_GetFcpTargetMappingV2(adapter0, kPort0, nullptr), HBA_STATUS_ERROR_ARG);
    KORVAN_CloseAdapter(adapter0);
    EXPECT_EQ(KORVAN_GetFcpTargetMapping(adapter0, m.table()), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    // The cast only supplies a non-null pointer. The closed handle must be refused before the
    // structure is used, which the unchanged count below confirms.
    EXPECT_EQ(KORVAN_GetFcpPersistentBinding(adapter0, reinterpret_cast<HBA_FCPBINDING *>(m.table())),
              HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(m.table()->NumberOfEntries, 4u);
    // This looks at the whole journal, not one operation, so neither the refused calls nor closing
    // the adapter may have recorded anything.
    EXPECT_TRUE(journal().empty());
}

TEST_F(FcpMappings, TheAdapterLibrarysFailurePassesUnchanged) {
    open("8.2.0.30");
    // The simulator is told to fail the call with a status the library would have no reason to
    // produce itself, so seeing it again means it was passed through.
    pqdsim_fail_call("GetFcpTargetMapping", 1, HBA_STATUS_ERROR_STALE_DATA);
    Mapping m(4);
    EXPECT_EQ(KORVAN_GetFcpTargetMapping(adapter0, m.table()), HBA_STATUS_ERROR_STALE_DATA);
}

} // namespace

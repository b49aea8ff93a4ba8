// Reading and adding bindings through the version 2 entry points.
#include "bindings/binding_fixture.h"

namespace korvan::test {
namespace {

// Writes binding tables into a temporary driver configuration file, starts one simulated adapter
// of a chosen instance, and checks what reads and additions report and leave behind. A case writes
// the text first where it needs a file, then starts the adapter, whose instance number decides
// which "ravnNtM" entries count as its own. A request carries entries in and statuses or found
// bindings out, so both the call's own result and each entry's status are checked. Refused
// additions are also held against the file text, which has to stay the same byte for byte.
const std::string kClose = std::string(28, ' ') + "0};\n";
// A WWPN table's opening, up to and including its brace, is 29 characters long, so an entry after
// this indent stands under the first entry's quote, and the closing 0 one column to the left,
// under the brace.
const std::string kIndent(29, ' ');

// A WWPN table of instances 0 and 1, a D_ID table of instance 1, and a
// WWNN table of instance 1.
const std::string kMixed = "char *ravn_fcp_bind_WWPN[]= {\"2000000000000001:ravn0t1\",\n" + kIndent +
                           "\"2000000000000002:ravn1t2\",\n" + kIndent + "\"2000000000000003:ravn0t3\",\n" + kIndent +
                           "\"2000000000000004:ravn1t4\",\n" + kClose +
                           "char *ravn_fcp_bind_DID[]= {\"0000ef:ravn1t5\",\n" + kClose +
                           "char *ravn_fcp_bind_WWNN[]= {\"2100000000000009:ravn1t6\",\n" + kClose;

// Instance 1 owns targets 2 and 4 in the WWPN table, 5 in the D_ID table and 6 in the WWNN table;
// targets 1 and 3 belong to instance 0 and are left out. The request has room for 8, and its size
// afterwards is the number found, 4.
TEST_F(BindingTest, ReadsOnlyTheAdaptersBindingsInFileOrder) {
    root_.writeConfig(kMixed);
    startAdapter(1);
    Request r(8);
    r[0].FcpId.FcpLun = 77;
    ASSERT_EQ(getBindings(r), HBA_STATUS_OK);
    ASSERT_EQ(r.size(), 4u);
    struct Want {
        HBA_BIND_TYPE type;
        // The types follow the order of the tables in the file, with D_ID before WWNN, so a reader
        // that went through the tables type by type in another order would fail here.
        uint32_t target;
    } want[] = {{HBA_BIND_TO_WWPN, 2}, {HBA_BIND_TO_WWPN, 4}, {HBA_BIND_TO_D_ID, 5}, {HBA_BIND_TO_WWNN, 6}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r[i].type, want[i].type) << i;
        EXPECT_EQ(r[i].ScsiId.ScsiTargetNumber, want[i].target) << i;
        EXPECT_EQ(r[i].ScsiId.OSDeviceName[0], '\0');
        EXPECT_EQ(r[i].ScsiId.ScsiBusNumber, 0u);
        EXPECT_EQ(r[i].ScsiId.ScsiOSLun, 0u);
        EXPECT_EQ(r[i].status, HBA_STATUS_OK);
    }
    EXPECT_EQ(0, std::memcmp(r[0].FcpId.PortWWN.wwn, wwnOf("2000000000000002").wwn, 8));
    // An entry carries just the identifier of its own type: for a WWPN binding the node name and
    // the D_ID read as zero.
    EXPECT_EQ(0, std::memcmp(r[0].FcpId.NodeWWN.wwn, HBA_WWN{}.wwn, 8));
    EXPECT_EQ(r[0].FcpId.FcId, 0u);
    EXPECT_EQ(r[0].FcpId.FcpLun, 77u); // not a field reading fills
    EXPECT_EQ(r[2].FcpId.FcId, 0xEFu);
    EXPECT_EQ(0, std::memcmp(r[2].FcpId.PortWWN.wwn, HBA_WWN{}.wwn, 8));
    EXPECT_EQ(0, std::memcmp(r[3].FcpId.NodeWWN.wwn, wwnOf("2100000000000009").wwn, 8));
}

// With room for one of four bindings the call still fills that one, target 2, and sets the size to
// 4, so a caller can ask again with enough room.
TEST_F(BindingTest, ReadingWithTooLittleRoomSaysMoreDataAndTheTotal) {
    root_.writeConfig(kMixed);
    startAdapter(1);
    Request r(1);
    EXPECT_EQ(getBindings(r), HBA_STATUS_ERROR_MORE_DATA);
    EXPECT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].ScsiId.ScsiTargetNumber, 2u);
}

// A table holding just its closing 0 is well formed, so the read succeeds with a count of 0,
// unlike the read of an empty file, which fails.
TEST_F(BindingTest, ReadingEmptyTablesFindsNothing) {
    root_.writeConfig("char *ravn_fcp_bind_WWNN[] = {0};\nchar *ravn_fcp_bind_WWPN[] = {0};\n"
                      "char *ravn_fcp_bind_DID[]  = {0};\n");
    startAdapter(0);
    Request r(2);
    EXPECT_EQ(getBindings(r), HBA_STATUS_OK);
    EXPECT_EQ(r.size(), 0u);
}

TEST_F(BindingTest, ReadingAMissingOrEmptyFileFailsWithStatusesUntouched) {
    startAdapter(0);
    Request r(1);
    // The value 99 is a marker: finding it again after each failed read shows that the call did
    // not write the status.
    r[0].status = 99;
    EXPECT_EQ(getBindings(r), HBA_STATUS_ERROR);
    EXPECT_EQ(r[0].status, 99u);
    root_.writeConfig("");
    EXPECT_EQ(getBindings(r), HBA_STATUS_ERROR);
    EXPECT_EQ(r[0].status, 99u);
}

// Reading accepts a configuration file that is not reached through a link, while adding to one
// fails. Instance 0 owns targets 1 and 3 here, hence 2.
TEST_F(BindingTest, ReadingWorksOnARegularFile) {
    root_.writeRegularConfig(kMixed);
    startAdapter(0);
    Request r(4);
    EXPECT_EQ(getBindings(r), HBA_STATUS_OK);
    EXPECT_EQ(r.size(), 2u);
}

// The file has two WWPN tables, and the second binds target 7 of instance 1. Slot 7 has to read as
// zero, because the target table is filled from the first table of the type alone.
TEST_F(BindingTest, TheTargetTableHoldsTheFirstTableOfTheType) {
    root_.writeConfig(kMixed + "char *ravn_fcp_bind_WWPN[]= {\"2000000000000005:ravn1t7\",\n" + kClose);
    startAdapter(1);
    CfgTargetTable table;
    // Filling the table with 0xAA first means that the zeros found in slots 1 and 7 below must
    // have been stored by the call.
    std::memset(&table, 0xAA, sizeof table);
    ASSERT_EQ(getCfgBindings(0, HBA_BIND_TO_WWPN, &table), 0);
    EXPECT_EQ(0, std::memcmp(table.wwn[2].wwn, wwnOf("2000000000000002").wwn, 8));
    EXPECT_EQ(0, std::memcmp(table.wwn[4].wwn, wwnOf("2000000000000004").wwn, 8));
    EXPECT_EQ(0, std::memcmp(table.wwn[7].wwn, HBA_WWN{}.wwn, 8));
    EXPECT_EQ(0, std::memcmp(table.wwn[1].wwn, HBA_WWN{}.wwn, 8)); // instance 0's
    ASSERT_EQ(getCfgBindings(0, HBA_BIND_TO_D_ID, &table), 0);
    EXPECT_EQ(table.did[5], 0xEFu);
    root_.writeConfig("");
    // An empty file makes the call return 1, where 0 means success.
    EXPECT_EQ(getCfgBindings(0, HBA_BIND_TO_D_ID, &table), 1);
}

// The target number is the index into the table, and 254 is the last slot. The file therefore
// binds one port to 255, just past the end, and another to 254, which still has to be stored.
TEST_F(BindingTest, AnEntryForTheTargetPastTheTableIsNotStored) {
    root_.writeConfig("char *ravn_fcp_bind_WWPN[]= {\"2000000000000005:ravn1t255\",\n" + kIndent +
                      "\"2000000000000006:ravn1t254\",\n" + kClose + "char *ravn_fcp_bind_DID[]= {\"0000e5:ravn1t255\",\n" +
                      kClose);
    startAdapter(1);
    // The table and what follows it in memory: nothing may be stored past it.
    struct Guarded {
        CfgTargetTable table;
        // One WWN's worth of bytes directly behind the table, where a port name stored for target
        // 255 would land.
        uint8_t after[sizeof(HBA_WWN)];
    } guarded;
    for (uint32_t type : {HBA_BIND_TO_WWPN, HBA_BIND_TO_D_ID}) {
        std::memset(&guarded, 0xAA, sizeof guarded);
        ASSERT_EQ(getCfgBindings(0, type, &guarded.table), 0);
        for (uint8_t b : guarded.after)
            EXPECT_EQ(b, 0xAA) << type;
    }
    // The loop ended with the D_ID type, so the table now holds D_IDs. Slot 254 is zero: the entry
    // for target 255 was not moved into the last slot either.
    EXPECT_EQ(guarded.table.did[254], 0u);
    // The WWPN table has to be read again, since the D_ID read took its place.
    ASSERT_EQ(getCfgBindings(0, HBA_BIND_TO_WWPN, &guarded.table), 0);
    EXPECT_EQ(0, std::memcmp(guarded.table.wwn[254].wwn, wwnOf("2000000000000006").wwn, 8));
    // The port bound past the table is bound nowhere.
    Request r(1);
    // A port bound to another target is normally refused with HBA_STATUS_ERROR. This one is bound
    // to target 255 in the file, which does not count, so binding it to target 9 is accepted.
    setEntry(r[0], HBA_BIND_TO_WWPN, "2000000000000005", 9);
    EXPECT_EQ(setBindings(r), HBA_STATUS_OK);
    EXPECT_EQ(r[0].status, HBA_STATUS_OK);
}

// Each entry of one request, with the status it must get.
struct Refusal {
    const char *name;
    // Changes an entry that would be accepted into the one to be refused, either by altering a
    // field or by setting the whole entry anew.
    void (*make)(HBA_FCPBINDINGENTRY2 &);
    HBA_STATUS status;
};

// googletest finds this function through the type's namespace and prints the case's name instead
// of the raw bytes of the struct.
void PrintTo(const Refusal &r, std::ostream *os) { *os << r.name; }

class AddRefusals : public BindingTest, public ::testing::WithParamInterface<Refusal> {};

// Instance 0 binds port 2000000000000001 to target 1, node
// 2100000000000001 to target 2 and D_ID 0000e1 to target 3.
const std::string kBound = "char *ravn_fcp_bind_WWPN[]= {\"2000000000000001:ravn0t1\",\n" + kClose +
                           "char *ravn_fcp_bind_WWNN[]= {\"2100000000000001:ravn0t2\",\n" + kClose +
                           "char *ravn_fcp_bind_DID[]= {\"0000e1:ravn0t3\",\n" + kClose;

// The starting entry, port 2000000000000009 on target 9, clashes with nothing in kBound, so the
// refusal comes from what the case changes. The call itself returns OK even when its single entry
// is refused; the reason is in the entry's status.
TEST_P(AddRefusals, GiveTheEntryItsStatusAndLeaveTheFileAsItWas) {
    root_.writeConfig(kBound);
    startAdapter(0);
    Request r(1);
    setEntry(r[0], HBA_BIND_TO_WWPN, "2000000000000009", 9);
    GetParam().make(r[0]);
    EXPECT_EQ(setBindings(r), HBA_STATUS_OK);
    EXPECT_EQ(r[0].status, GetParam().status);
    EXPECT_EQ(text(), kBound);
}

// A taken target and an identifier already bound to another target get different statuses: for
// D_IDs, 0000e5 on target 3 gives SCSIID_BOUND, while 0000e1 on target 5 gives plain ERROR. The
// zero WWN is refused because unbound slots hold zero too and would match it. The value 10000e5
// needs 25 bits; cut to 24 it would become the valid 0000e5, so it must be refused rather than
// shortened.
INSTANTIATE_TEST_SUITE_P(
    Entries, AddRefusals,
    ::testing::Values(
        Refusal{"bus", [](HBA_FCPBINDINGENTRY2 &e) { e.ScsiId.ScsiBusNumber = 1; }, HBA_STATUS_ERROR_LOCAL_BUS},
        Refusal{"target_255", [](HBA_FCPBINDINGENTRY2 &e) { e.ScsiId.ScsiTargetNumber = 255; },
                HBA_STATUS_ERROR_LOCAL_TARGET},
        Refusal{"lun", [](HBA_FCPBINDINGENTRY2 &e) { e.ScsiId.ScsiOSLun = 1; }, HBA_STATUS_ERROR_LOCAL_LUN},
        Refusal{"bus_before_lun",
                [](HBA_FCPBINDINGENTRY2 &e) {
                    // Bus and LUN are both wrong here, and the bus decides the status.
                    e.ScsiId.ScsiOSLun = 1;
                    e.ScsiId.ScsiBusNumber = 2;
                },
                HBA_STATUS_ERROR_LOCAL_BUS},
        Refusal{"target_bound", [](HBA_FCPBINDINGENTRY2 &e) { e.ScsiId.ScsiTargetNumber = 1; },
                HBA_STATUS_ERROR_LOCAL_SCSIID_BOUND},
        Refusal{"port_bound_elsewhere", [](HBA_FCPBINDINGENTRY2 &e) { e.FcpId.PortWWN = wwnOf("2000000000000001"); },
                HBA_STATUS_ERROR},
        Refusal{"zero_wwn_equals_a_free_slot", [](HBA_FCPBINDINGENTRY2 &e) { e.FcpId.PortWWN = HBA_WWN{}; },
                HBA_STATUS_ERROR},
        Refusal{"node_target_bound", [](HBA_FCPBINDINGENTRY2 &e) { setEntry(e, HBA_BIND_TO_WWNN, "2100000000000005", 2); },
                HBA_STATUS_ERROR_LOCAL_SCSIID_BOUND},
        Refusal{"node_bound_elsewhere",
                [](HBA_FCPBINDINGENTRY2 &e) { setEntry(e, HBA_BIND_TO_WWNN, "2100000000000001", 5); }, HBA_STATUS_ERROR},
        Refusal{"d_id_target_bound", [](HBA_FCPBINDINGENTRY2 &e) { setEntry(e, HBA_BIND_TO_D_ID, "0000e5", 3); },
                HBA_STATUS_ERROR_LOCAL_SCSIID_BOUND},
        Refusal{"d_id_bound_elsewhere", [](HBA_FCPBINDINGENTRY2 &e) { setEntry(e, HBA_BIND_TO_D_ID, "0000e1", 5); },
                HBA_STATUS_ERROR},
        Refusal{"no_table_for_the_type", [](HBA_FCPBINDINGENTRY2 &e) { e.type = HBA_BIND_TO_LUID; },
                HBA_STATUS_ERROR_NOT_SUPPORTED},
        Refusal{"d_id_beyond_24_bits", [](HBA_FCPBINDINGENTRY2 &e) { setEntry(e, HBA_BIND_TO_D_ID, "10000e5", 5); },
                HBA_STATUS_ERROR_ARG}));

// An addition to a missing file fails with HBA_STATUS_ERROR, so the OK here shows that the file
// was not needed once both entries had been refused on their own values.
TEST_F(BindingTest, AnAddWithNoValidEntryDoesNotOpenTheFile) {
    startAdapter(0); // no file at all
    Request r(2);
    setEntry(r[0], HBA_BIND_TO_WWPN, "2000000000000009", 255);
    setEntry(r[1], HBA_BIND_TO_WWPN, "2000000000000009", 1);
    r[1].ScsiId.ScsiOSLun = 3;
    EXPECT_EQ(setBindings(r), HBA_STATUS_OK);
    EXPECT_EQ(r[0].status, HBA_STATUS_ERROR_LOCAL_TARGET);
    EXPECT_EQ(r[1].status, HBA_STATUS_ERROR_LOCAL_LUN);
}

TEST_F(BindingTest, AddingWritesTheAcceptedEntriesOnly) {
    root_.writeConfig(kBound);
    startAdapter(0);
    Request r(3);
    setEntry(r[0], HBA_BIND_TO_WWPN, "2000000000000009", 9);
    setEntry(r[1], HBA_BIND_TO_WWPN, "2000000000000008", 1); // target bound
    setEntry(r[2], HBA_BIND_TO_WWPN, "2000000000000007", 9); // same target, checked against the file only
    ASSERT_EQ(setBindings(r), HBA_STATUS_OK);
    EXPECT_EQ(r[0].status, HBA_STATUS_OK);
    EXPECT_EQ(r[1].status, HBA_STATUS_ERROR_LOCAL_SCSIID_BOUND);
    EXPECT_EQ(r[2].status, HBA_STATUS_OK);
    Request read(8);
    ASSERT_EQ(getBindings(read), HBA_STATUS_OK);
    // Three bindings from kBound plus the two accepted entries. Both of those name target 9, since
    // entries of one request are not checked against each other.
    EXPECT_EQ(read.size(), 5u);
    // The text from before the addition is kept beside the file under the ".old" name.
    EXPECT_EQ(root_.fileText("/etc/drivers/ravn.conf.old"), kBound);
}

// Values at the edges of what the file and the request can hold. A target
// text below zero names no target ("t-4294967291" must not wrap round to
// target 5 and block it), and the highest D_ID fits its 24 bits.
TEST_F(BindingTest, EdgeValuesNeitherBlockNorRefuseAnAddition) {
    // Taken modulo 2^32, -4294967291 is 5, the target that the first entry below asks for.
    const std::string file = "char *ravn_fcp_bind_WWPN[]= {\"2000000000000001:ravn0t-4294967291\",\n" + kClose +
                             "char *ravn_fcp_bind_DID[]= {\"0000e1:ravn0t3\",\n" + kClose;
    root_.writeConfig(file);
    startAdapter(0);
    Request r(2);
    setEntry(r[0], HBA_BIND_TO_WWPN, "2000000000000009", 5);
    setEntry(r[1], HBA_BIND_TO_D_ID, "ffffff", 6);
    ASSERT_EQ(setBindings(r), HBA_STATUS_OK);
    EXPECT_EQ(r[0].status, HBA_STATUS_OK);
    EXPECT_EQ(r[1].status, HBA_STATUS_OK);
    // The library writes port names and D_IDs as fixed-width lower-case hexadecimal, followed by
    // the adapter's instance and the target.
    EXPECT_NE(text().find("\"2000000000000009:ravn0t5\""), std::string::npos) << text();
    EXPECT_NE(text().find("\"ffffff:ravn0t6\""), std::string::npos) << text();
}

// Entries of every type and entries refused already, in one request: each
// is checked against the table of its own type only, and a refused entry is
// not checked again.
TEST_F(BindingTest, EachEntryIsCheckedAgainstItsOwnTypeOnce) {
    root_.writeConfig(kBound);
    startAdapter(0);
    Request r(6);
    setEntry(r[0], HBA_BIND_TO_D_ID, "0000e5", 1);             // target 1 bound in the WWPN table only
    setEntry(r[1], HBA_BIND_TO_WWNN, "2100000000000005", 3);   // target 3 bound in the D_ID table only
    // Target 255 is refused before the tables are compared. A second check would find the port
    // bound to target 1 and replace this status with HBA_STATUS_ERROR.
    setEntry(r[2], HBA_BIND_TO_WWPN, "2000000000000001", 255); // refused; its port is bound to target 1
    setEntry(r[3], HBA_BIND_TO_WWPN, "2000000000000008", 1);   // refused; its target is bound
    // The LUN refusal has to survive as well, although target 1 is taken and would give
    // SCSIID_BOUND.
    r[3].ScsiId.ScsiOSLun = 1;
    setEntry(r[4], HBA_BIND_TO_D_ID, "0000e1", 255);           // refused; its D_ID is bound to target 3
    setEntry(r[5], HBA_BIND_TO_WWPN, "2000000000000009", 9);
    ASSERT_EQ(setBindings(r), HBA_STATUS_OK);
    std::vector<HBA_STATUS> statuses;
    for (std::size_t i = 0; i < r.size(); ++i)
        statuses.push_back(r[i].status);
    EXPECT_EQ(statuses, (std::vector<HBA_STATUS>{HBA_STATUS_OK, HBA_STATUS_OK, HBA_STATUS_ERROR_LOCAL_TARGET,
                                                 HBA_STATUS_ERROR_LOCAL_LUN, HBA_STATUS_ERROR_LOCAL_TARGET,
                                                 HBA_STATUS_OK}));
    Request read(8);
    ASSERT_EQ(getBindings(read), HBA_STATUS_OK);
    // The three bindings of kBound and the three accepted entries, 0, 1 and 5.
    EXPECT_EQ(read.size(), 6u);
}

// The first attempt finds no file and the second an empty one; both fail, and the empty file stays
// empty instead of being given new tables.
TEST_F(BindingTest, AddingToAMissingOrEmptyFileFails) {
    startAdapter(0);
    Request r(1);
    setEntry(r[0], HBA_BIND_TO_WWPN, "2000000000000009", 9);
    EXPECT_EQ(setBindings(r), HBA_STATUS_ERROR);
    root_.writeConfig("");
    EXPECT_EQ(setBindings(r), HBA_STATUS_ERROR);
    EXPECT_EQ(text(), "");
}

// Unlike a removal, a failed addition leaves the results of its checks in the entries: the first
// reads OK although nothing was written, so a caller has to look at the call's result before
// trusting a status.
TEST_F(BindingTest, AddingToARegularFileFailsAfterTheChecks) {
    root_.writeRegularConfig(kBound);
    startAdapter(0);
    Request r(2);
    setEntry(r[0], HBA_BIND_TO_WWPN, "2000000000000009", 9);
    setEntry(r[1], HBA_BIND_TO_WWPN, "2000000000000008", 1);
    EXPECT_EQ(setBindings(r), HBA_STATUS_ERROR);
    EXPECT_EQ(r[0].status, HBA_STATUS_OK);
    EXPECT_EQ(r[1].status, HBA_STATUS_ERROR_LOCAL_SCSIID_BOUND);
    EXPECT_EQ(text(), kBound);
}

} // namespace
} // namespace korvan::test

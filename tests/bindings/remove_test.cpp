// Removing bindings through the version 2 entry points.
#include "bindings/binding_fixture.h"
#include "bindings/fault_file_system.h"

namespace korvan::test {
namespace {

// Removes bindings from a temporary configuration file and compares the resulting text exactly,
// because a removal must keep unrelated text as it was written. Each case writes the file, starts
// an adapter of the instance concerned, fills a request and checks the call's result, the entries'
// statuses and the file. Failures are provoked in two ways: by a file that is not reached through
// a link, and by a file system that fails one chosen call during the rewrite. In both, statuses
// and text have to come back unchanged.
const std::string kClose = std::string(28, ' ') + "0};\n";
const std::string kIndent(29, ' ');

// WWNN and D_ID tables in layouts of their own, which a WWPN removal
// leaves exactly as they are.
const std::string kOtherTables = "char *ravn_fcp_bind_WWNN[] = {\n  \"2100000000000001:ravn0t2\",\n  0 };\n"
                                 "char *ravn_fcp_bind_DID[] = {\"0000e1:ravn0t3\", 0};\n";

// Target 2 is bound in the WWNN table too, and that binding stays, since an entry is looked for
// under its own type.
TEST_F(BindingTest, RemovingAListedBindingLeavesTheOtherTypesAsTheyAre) {
    const std::string wwpn = "char *ravn_fcp_bind_WWPN[]= {\"2000000000000001:ravn0t1\",\n" + kIndent +
                             "\"2000000000000002:ravn0t2\",\n" + kClose;
    root_.writeConfig(kOtherTables + wwpn);
    startAdapter(0);
    Request r(1);
    setEntry(r[0], HBA_BIND_TO_WWPN, "2000000000000002", 2);
    ASSERT_EQ(removeBindings(r), HBA_STATUS_OK);
    EXPECT_EQ(r[0].status, HBA_STATUS_OK);
    EXPECT_EQ(text(), kOtherTables + "char *ravn_fcp_bind_WWPN[]= {\"2000000000000001:ravn0t1\",\n" + kClose);
}

// The request holds the port name as bytes, which have no letter case, and the search looks for
// the lower-case spelling; the file's upper-case C9A1B2C3 therefore does not match. The second
// entry has the right port but target 3 instead of 2. The call still returns OK, with the misses
// in the statuses.
TEST_F(BindingTest, ABindingSpelledOtherwiseOrOfAnotherTargetIsNotFound) {
    const std::string file = "char *ravn_fcp_bind_WWPN[]= {\"20000000C9A1B2C3:ravn0t1\",\n" + kIndent +
                             "\"2000000000000002:ravn0t2\",\n" + kClose;
    root_.writeConfig(file);
    startAdapter(0);
    Request r(2);
    setEntry(r[0], HBA_BIND_TO_WWPN, "20000000c9a1b2c3", 1);
    setEntry(r[1], HBA_BIND_TO_WWPN, "2000000000000002", 3);
    ASSERT_EQ(removeBindings(r), HBA_STATUS_OK);
    EXPECT_EQ(r[0].status, HBA_STATUS_ERROR_NO_SUCH_BINDING);
    EXPECT_EQ(r[1].status, HBA_STATUS_ERROR_NO_SUCH_BINDING);
    EXPECT_EQ(text(), file);
}

// 300 entries: the first 255 name every binding of the file; the rest name
// the same bindings again but are not looked for.
TEST_F(BindingTest, OnlyTheFirst255EntriesOfATypeAreLookedFor) {
    std::string file = "char *ravn_fcp_bind_WWPN[]= {\"2000000000000000:ravn0t0\",\n";
    // Starts at 1 because target 0 is already on the opening line; the file ends up with 255
    // bindings, targets 0 to 254.
    for (int i = 1; i < 255; ++i)
        file += kIndent + "\"2000000000000000:ravn0t" + std::to_string(i) + "\",\n";
    file += kClose;
    root_.writeConfig(file);
    startAdapter(0);
    Request r(300);
    // The remainder makes entries 255 to 299 name targets 0 to 44 a second time.
    for (int i = 0; i < 300; ++i)
        setEntry(r[i], HBA_BIND_TO_WWPN, "2000000000000000", static_cast<uint32_t>(i % 255));
    ASSERT_EQ(removeBindings(r), HBA_STATUS_OK);
    for (int i = 0; i < 255; ++i)
        EXPECT_EQ(r[i].status, HBA_STATUS_OK) << i;
    // These bindings were in the file when the call began, yet the entries report no such binding,
    // because they lie past the limit.
    for (int i = 255; i < 300; ++i)
        EXPECT_EQ(r[i].status, HBA_STATUS_ERROR_NO_SUCH_BINDING) << i;
    // A table that loses its last entry is rewritten in the short empty form.
    EXPECT_EQ(text(), "char *ravn_fcp_bind_WWPN[] = {0};\n");
}

// Target 0xFFFFFFFF is the file's "t-1"; what stays keeps its text: junk
// before the first kept entry's quote stays on that entry's line, and the
// entries kept of a line of several stay together, joined by ", ".
TEST_F(BindingTest, APartialRemovalKeepsWhatStaysAsItWasWritten) {
    root_.writeConfig("char *ravn_fcp_bind_WWPN[]= {\"2000000000000001:ravn0t-1\",\n"
                      "  junk \"2000000000000002:ravn0t2\",\n"
                      "\"2000000000000003:ravn0t3\", \"2000000000000004:ravn0t4\", \"2000000000000005:ravn0t5\",\n" +
                      kClose);
    startAdapter(0);
    Request r(2);
    setEntry(r[0], HBA_BIND_TO_WWPN, "2000000000000001", 0xFFFFFFFF);
    setEntry(r[1], HBA_BIND_TO_WWPN, "2000000000000004", 4);
    ASSERT_EQ(removeBindings(r), HBA_STATUS_OK);
    EXPECT_EQ(r[0].status, HBA_STATUS_OK);
    EXPECT_EQ(r[1].status, HBA_STATUS_OK);
    // The opening line kept no entry, so it shrinks to the bare opening. The junk line holds the
    // first kept entry and stays whole. The last line loses target 4, and its remaining entries,
    // unindented before, are set at the usual indent.
    EXPECT_EQ(text(), "char *ravn_fcp_bind_WWPN[]={\n"
                      "  junk \"2000000000000002:ravn0t2\",\n" +
                          kIndent + "\"2000000000000003:ravn0t3\", \"2000000000000005:ravn0t5\",\n" + kClose);
}

// A removal that names something fails on a regular file, so OK here shows that an empty request
// returns before the kind of file matters.
TEST_F(BindingTest, RemovingNothingDoesNotTouchTheFile) {
    root_.writeRegularConfig(kOtherTables);
    startAdapter(0);
    Request r(0);
    EXPECT_EQ(removeBindings(r), HBA_STATUS_OK);
    EXPECT_EQ(text(), kOtherTables);
}

TEST_F(BindingTest, RemovingFromARegularFileFailsWithStatusesUntouched) {
    root_.writeRegularConfig(kOtherTables);
    startAdapter(0);
    Request r(1);
    // This binding is in the file, so the failure comes from the kind of file and not from a
    // missing entry.
    setEntry(r[0], HBA_BIND_TO_D_ID, "0000e1", 3);
    r[0].status = 42;
    EXPECT_EQ(removeBindings(r), HBA_STATUS_ERROR);
    EXPECT_EQ(r[0].status, 42u);
    EXPECT_EQ(removeAll(), HBA_STATUS_ERROR);
    EXPECT_EQ(text(), kOtherTables);
    // The refused calls leave no lock file behind.
    EXPECT_FALSE(std::filesystem::exists(root_.path("/etc/ravn.conf.lock")));
}

// A removal whose rewrite fails once the tables have been walked: each
// entry's Status is handed back as it was, and the file is as it was.
struct LateFailure {
    const char *name;
    FaultFileSystem::Call call;
};

void PrintTo(const LateFailure &f, std::ostream *os) { *os << f.name; }

class LateFailures : public BindingTest, public ::testing::WithParamInterface<LateFailure> {};

// Without the fault the first entry would get OK and the second NO_SUCH_BINDING. The markers 42
// and 43 show that neither result reaches the caller when the rewrite fails.
TEST_P(LateFailures, HandBackEveryEntrysStatus) {
    const std::string file = "char *ravn_fcp_bind_WWPN[]= {\"2000000000000001:ravn0t1\",\n" + kClose;
    root_.writeConfig(file);
    startAdapter(0);
    Request r(2);
    setEntry(r[0], HBA_BIND_TO_WWPN, "2000000000000001", 1); // in the file
    setEntry(r[1], HBA_BIND_TO_WWPN, "2000000000000009", 9); // not
    r[0].status = 42;
    r[1].status = 43;
    FaultFileSystem failing(cfg::realFileSystem());
    failing.failAt(GetParam().call);
    // Declared after the failing file system, so it is destroyed first and puts the earlier one
    // back while the failing one still exists.
    UsingFileSystem use(failing);
    EXPECT_EQ(removeBindings(r), HBA_STATUS_ERROR);
    // Makes sure the error came from the planned fault and that the removal really makes a call of
    // this kind.
    EXPECT_TRUE(failing.faulted());
    EXPECT_EQ(r[0].status, 42u);
    EXPECT_EQ(r[1].status, 43u);
    EXPECT_EQ(text(), file);
}

INSTANTIATE_TEST_SUITE_P(Calls, LateFailures,
                         ::testing::Values(LateFailure{"write", FaultFileSystem::Call::Write},
                                           LateFailure{"sync", FaultFileSystem::Call::Sync},
                                           LateFailure{"rename", FaultFileSystem::Call::Rename}),
                         [](const auto &info) { return std::string(info.param.name); });

// The WWPN entry spells its instance "00", and removing all takes it too. Each table stays in its
// place in the file, reduced to the empty form.
TEST_F(BindingTest, RemovingAllThenReadingFindsNone) {
    root_.writeConfig(kOtherTables + "char *ravn_fcp_bind_WWPN[]= {\"2000000000000001:ravn00t1\",\n" + kClose);
    startAdapter(0);
    ASSERT_EQ(removeAll(), HBA_STATUS_OK);
    Request r(4);
    EXPECT_EQ(getBindings(r), HBA_STATUS_OK);
    EXPECT_EQ(r.size(), 0u);
    EXPECT_EQ(text(), "char *ravn_fcp_bind_WWNN[] = {0};\nchar *ravn_fcp_bind_DID[]  = {0};\n"
                      "char *ravn_fcp_bind_WWPN[] = {0};\n");
}

std::string badFile(const char *name) {
    return readText(std::string(KORVAN_TESTS_DIR) + "/bindings/data/bad/" + name);
}

// Entries that cannot be parsed are skipped rather than failing the read, so the result is OK with
// a count of 0.
TEST_F(BindingTest, MalformedEntriesAreNoBindings) {
    root_.writeConfig(badFile("malformed_entries.conf"));
    startAdapter(1);
    Request r(8);
    EXPECT_EQ(getBindings(r), HBA_STATUS_OK);
    EXPECT_EQ(r.size(), 0u);
}

TEST_F(BindingTest, BindingsSpelledOtherwiseAreReadButNotFoundByARemoval) {
    root_.writeConfig(badFile("other_spellings.conf"));
    startAdapter(1);
    Request r(8);
    ASSERT_EQ(getBindings(r), HBA_STATUS_OK);
    ASSERT_EQ(r.size(), 4u);
    // The request goes back just as the read filled it, so what decides is whether the file's
    // spelling equals the one the library would write.
    ASSERT_EQ(removeBindings(r), HBA_STATUS_OK);
    std::vector<HBA_STATUS> statuses;
    for (std::size_t i = 0; i < r.size(); ++i)
        statuses.push_back(r[i].status);
    // Upper-case digits, a leading zero, a blank, and last the one spelled
    // as the library writes it.
    EXPECT_EQ(statuses, (std::vector<HBA_STATUS>{HBA_STATUS_ERROR_NO_SUCH_BINDING, HBA_STATUS_ERROR_NO_SUCH_BINDING,
                                                 HBA_STATUS_ERROR_NO_SUCH_BINDING, HBA_STATUS_OK}));
    Request after(8);
    ASSERT_EQ(getBindings(after), HBA_STATUS_OK);
    // Of the four bindings only the last was removed; the other three can still be read.
    EXPECT_EQ(after.size(), 3u);
}

} // namespace
} // namespace korvan::test

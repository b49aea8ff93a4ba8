// krvadm bindings, bind, unbind and binding-support on the built-in
// simulated adapters (adapter 0: driver instance 0 of the older generation;
// adapter 1: a newer driver) and a fixture configuration file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/config_root.h"
#include "support/krvadm.h"
#include "support/process.h"

namespace korvan::test {
namespace {

// Drives the krvadm command line against a throwaway configuration tree and checks exit status,
// both output streams and the resulting configuration text. The fixture writes the same starting
// text before each test and passes the tree's root to the tool through KORVAN_ROOT. Tests with
// tables of cases derive from that fixture and take a row as their parameter: refused entries,
// malformed lines, unusable texts, link layouts that fail and link chains that work. Failing edits
// are mostly run twice, plain and as a dry run, since both must report the same failure. Expected
// strings depend on the starting text, so a change to it ripples through many of the cases.
const std::string kClose = std::string(28, ' ') + "0};\n";
// One WWPN binding belongs to instance 0 and one to instance 1, both at target 0, so a test can
// tell whether an operation keeps to its own instance. Instance 0 has method -1 and automap 1,
// against the global 2 and 0: the method has to come from the global line and the automapping from
// the instance's own. Tests compare the whole text byte for byte, so the padding counts too.
const std::string kFixture = "char *ravn_fcp_bind_WWNN[] = {0};\n"
                             "char *ravn_fcp_bind_WWPN[]= {\"2000000000000001:ravn0t0\",\n" +
                             std::string(29, ' ') + "\"2000000000000002:ravn1t0\",\n" + kClose +
                             "char *ravn_fcp_bind_DID[]  = {0};\n"
                             "int ravn_fcp_bind_method = 2;\nint ravn_automap = 0;\n"
                             "int ravn0_fcp_bind_method = -1;\nint ravn0_automap = 1;\n";

// GoogleTest builds a new fixture object for each test, so each starts from its own tree and an
// edit in one test can't reach another.
class KrvadmBindings : public ::testing::Test {
  protected:
    void SetUp() override { root_.writeConfig(kFixture); }
    Outcome krvadm(const std::string &args) {
        // The qualified name is needed: inside the class, the plain name finds this member, which
        // takes one argument and hides the free function.
        return korvan::test::krvadm(args, "KORVAN_ROOT=" + shellQuoted(root_.path("/").string()));
    }
    // The exit status is checked with EXPECT because ASSERT can't be used in a function that
    // returns a value. Parsing goes on after a failed run, and output that is not JSON throws,
    // which ends the test as a failure.
    nlohmann::json json(const std::string &args) {
        Outcome run = krvadm(args + " --json");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return nlohmann::json::parse(run.out);
    }
    ConfigRoot root_;
};

TEST_F(KrvadmBindings, ListsTheBindingsAndTheSupport) {
    auto out = json("bindings 0");
    // The fixture holds two WWPN entries, but ravn1t0 belongs to driver instance 1, so adapter 0
    // must show one.
    ASSERT_EQ(out["bindings"].size(), 1u);
    EXPECT_EQ(out["bindings"][0]["type"], "wwpn");
    EXPECT_EQ(out["bindings"][0]["wwn"], "2000000000000001");
    EXPECT_EQ(out["bindings"][0]["target"], 0);
    // An entry bound by name carries no address, and the JSON says so with null rather than with
    // 0.
    EXPECT_TRUE(out["bindings"][0]["did"].is_null());
    // The instance's own method is -1, so the value comes from the global line, where 2 reads as
    // wwpn.
    EXPECT_EQ(out["support"]["method"], "wwpn");
    // The instance's 1 wins over the global 0.
    EXPECT_EQ(out["support"]["automap"], true);
    // The adapter is also accepted by model name, and the human listing writes the WWN in
    // colon-separated bytes where the JSON has plain digits.
    Outcome human = krvadm("bindings Korvan-KV4100-1");
    EXPECT_EQ(human.exitCode, 0) << human.err;
    EXPECT_NE(human.out.find("20:00:00:00:00:00:00:01"), std::string::npos) << human.out;
}

TEST_F(KrvadmBindings, BindsAndUnbinds) {
    // The address is given here as 0x0000ef and below as ef; both must name the same binding, or
    // the unbind would find nothing.
    auto bound = json("bind 0 --did 0x0000ef --target 7");
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_EQ(bound[0]["status"], "ok");
    auto listed = json("bindings 0");
    ASSERT_EQ(listed["bindings"].size(), 2u);
    // The new entry comes second: the listing puts the WWPN binding before the DID one. In JSON
    // the address is a number, not a string.
    EXPECT_EQ(listed["bindings"][1]["did"], 0xef);
    EXPECT_EQ(json("unbind 0 --did ef --target 7")[0]["status"], "ok");
    EXPECT_EQ(json("bindings 0")["bindings"].size(), 1u);
    // At this point only the fixture's ravn0t0 entry is left for instance 0, so this removes a
    // binding that the test did not make itself.
    EXPECT_EQ(krvadm("unbind --all 0 --yes").exitCode, 0);
    EXPECT_EQ(json("bindings 0")["bindings"].size(), 0u);
    // The other instance's binding stays.
    EXPECT_NE(root_.configText().find("2000000000000002:ravn1t0"), std::string::npos);
}

// A well-formed request that the binding tables themselves rule out. The status goes to standard
// output and the message to standard error, and the test looks for each in its own stream.
struct Refused {
    const char *args;
    const char *status; // the entry's status, on standard output (one word in a pipe)
    const char *message;
};

class KrvadmBindingRefusals : public KrvadmBindings, public ::testing::WithParamInterface<Refused> {};

// Printed after an edit that succeeds. The failure tests look for its absence, so a reworded note
// must be changed here too, or those checks would pass without testing anything.
constexpr const char *kLoadNote = "the driver takes the change when it is next loaded";

TEST_P(KrvadmBindingRefusals, NameTheEntryStatusAndFail) {
    // A dry run fails alike, and shows no diff of a change that would not be made.
    for (const char *dryRun : {"", " --dry-run"}) {
        // Run with -v, as AnEditSaysWhatItLeft does when it expects the note about the link, so
        // that the absence of that note below carries weight.
        Outcome run = krvadm(GetParam().args + std::string(" -v") + dryRun);
        EXPECT_EQ(run.exitCode, 1) << dryRun;
        EXPECT_NE(run.out.find(GetParam().status), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
        // The plus signs with the blank open the second header line of a unified diff, so finding
        // none means no diff was printed.
        EXPECT_EQ(run.out.find("+++ "), std::string::npos) << dryRun << ": " << run.out;
        // Nothing changed, so there is nothing for the driver to take.
        EXPECT_EQ(run.err.find(kLoadNote), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("edited through the link"), std::string::npos) << run.err;
        EXPECT_EQ(root_.configText(), kFixture);
    }
}

// All three rows play on the fixture's one binding of instance 0, WWPN ...01 at target 0. The
// first asks for its target with another name, the second for its name at another target. The
// third gives the right name with target 4, which shows that an unbind must match both name and
// target.
INSTANTIATE_TEST_SUITE_P(
    Entries, KrvadmBindingRefusals,
    ::testing::Values(Refused{"bind 0 --wwpn 20:00:00:00:00:00:00:09 --target 0", "target_already_bound",
                              "target already bound"},
                      Refused{"bind 0 --wwpn 2000000000000001 --target 3", "already_bound_to_another_target",
                              "already bound to another target"},
                      Refused{"unbind 0 --wwpn 2000000000000001 --target 4", "no_such_binding", "no such binding"}));

// Command lines that are refused before any edit, as opposed to entries that clash with the
// tables.
class KrvadmBindingLines : public KrvadmBindings, public ::testing::WithParamInterface<RefusedLine> {};

TEST_P(KrvadmBindingLines, AreRefusedWithAMessage) {
    Outcome run = krvadm(GetParam().args);
    expectRefused(run, GetParam());
    EXPECT_EQ(root_.configText(), kFixture);
}

// The number is 2 where the line itself is wrong and 1 where it is well formed but the adapter
// can't serve it. Two rows sit just past a limit: 0x1000000 is one more than the largest 24-bit FC
// address, 0xffffff, and target 255 is one more than the highest allowed, 254.
INSTANTIATE_TEST_SUITE_P(
    Lines, KrvadmBindingLines,
    ::testing::Values(RefusedLine{"bind 0 --wwpn 20:00:zz --target 1", 2, "not a WWN"},
                      RefusedLine{"bind 0 --did 0x1000000 --target 1", 2, "not an FC address"},
                      RefusedLine{"bind 0 --wwpn 2000000000000009", 2, "--target"},
                      RefusedLine{"bind 0 --wwnn 2000000000000001 --target 255", 2,
                                  "--target: expected a number from 0 to 254, not \"255\""},
                      RefusedLine{"bind 0 --target 1", 2, "give one of --wwpn, --wwnn, --did"},
                      RefusedLine{"bind 0 --wwpn 2000000000000009 --did 1 --target 1", 2, "excludes"},
                      RefusedLine{"unbind --all 0 --wwpn 2000000000000001 --target 0", 2, "--all"},
                      RefusedLine{"binding-support 0 --method luid", 2, "--method"},
                      RefusedLine{"bindings 1", 1, "not supported"}, RefusedLine{"bindings 9", 1, "no adapter 9"}));

// A text that does not serve: a reading says so as a reading, naming the
// file and what it lacks; an edit says whether it changed the text.
struct Unserving {
    // Becomes the suffix of the test's name, so it must be unique within the table and made of
    // letters, digits and underscores only.
    const char *name;
    // A bare pointer, so the text must outlive the tests. The rows use literals or strings at
    // namespace scope, which do.
    const char *text;
    const char *args;
    std::vector<const char *> words; // standard error says all of them
    bool changes = false;            // the edit changes the text all the same
};

class KrvadmBindingTexts : public KrvadmBindings, public ::testing::WithParamInterface<Unserving> {};

TEST_P(KrvadmBindingTexts, FailNamingTheFileAndWhatItLacks) {
    const Unserving &u = GetParam();
    root_.writeConfig(u.text);
    Outcome run = krvadm(u.args);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    for (const char *words : u.words)
        EXPECT_NE(run.err.find(words), std::string::npos) << words << "\n" << run.err;
    EXPECT_EQ(run.err.find("did not go through"), std::string::npos) << run.err;
    // This holds for the row that changes the text as well: a failed edit must not tell the user
    // that the driver will take a change.
    EXPECT_EQ(run.err.find(kLoadNote), std::string::npos) << run.err;
    // Checks both directions at once: a row with changes unset must leave the text as written, and
    // a row with it set must find the text altered.
    EXPECT_EQ(root_.configText() != u.text, u.changes) << root_.configText();
}

// Three empty tables and no settings: enough to list bindings, not enough to report the binding
// support. It must stay above the next constant, which is built from it while the program starts.
const std::string kTables = "char *ravn_fcp_bind_WWNN[] = {0};\nchar *ravn_fcp_bind_WWPN[] = {0};\n"
                            "char *ravn_fcp_bind_DID[] = {0};\n";
// Both method lines are there and both automap lines are missing, so an operation succeeds or
// fails according to which of the settings it needs.
const std::string kWithoutAutomap = kTables + "int ravn0_fcp_bind_method = 2;\nint ravn_fcp_bind_method = 2;\n";

// The last two rows differ only in --automap. With --method alone the tool has to read the
// automapping in order to keep it, fails there and changes nothing. With both given there is
// nothing to read: the method line is changed, then the automap line is found missing, so the edit
// fails with the text already altered. That is the one row with changes set.
INSTANTIATE_TEST_SUITE_P(
    Texts, KrvadmBindingTexts,
    ::testing::Values(
        Unserving{"EmptyBindings", "", "bindings 0",
                  {"krvadm: reading the bindings of adapter 0 (Korvan-KV4100-1) failed: /etc/drivers/ravn.conf is "
                   "empty, so it holds no binding tables"}},
        Unserving{"EmptyBind", "", "bind 0 --did 0x0000ef --target 7",
                  {"binding failed: /etc/drivers/ravn.conf is empty", "; the file is as it was"}},
        Unserving{"EmptySupport", "", "binding-support 0",
                  {"krvadm: reading the binding support of adapter 0 (Korvan-KV4100-1) failed: /etc/drivers/ravn.conf "
                   "is empty: it lacks the setting lines of ravn0_fcp_bind_method, ravn0_automap, "
                   "ravn_fcp_bind_method, ravn_automap, which a reading of the binding method and automapping of "
                   "driver instance 0 needs: add them, a line each such as int ravn0_fcp_bind_method = -1;"}},
        Unserving{"BindingsWithoutSettings", kTables.c_str(), "bindings 0",
                  {"reading the binding support of adapter 0 (Korvan-KV4100-1) failed: /etc/drivers/ravn.conf lacks "
                   "the setting lines of ravn0_fcp_bind_method, ravn0_automap, ravn_fcp_bind_method, ravn_automap"}},
        Unserving{"SupportWithoutTwoLines", kWithoutAutomap.c_str(), "binding-support 0",
                  {"/etc/drivers/ravn.conf lacks the setting lines of ravn0_automap, ravn_automap, which a reading"}},
        Unserving{"MethodWithoutTheAutomapNowSet", kWithoutAutomap.c_str(), "binding-support 0 --method wwnn",
                  {"the automapping now set cannot be read (/etc/drivers/ravn.conf lacks the setting lines of "
                   "ravn0_automap, ravn_automap"}},
        Unserving{"EditFindingOneOfItsLines", kWithoutAutomap.c_str(), "binding-support 0 --method wwnn --automap on",
                  {"setting the binding support of adapter 0 (Korvan-KV4100-1) failed: /etc/drivers/ravn.conf lacks "
                   "the setting line of ravn0_automap, which the edit changes but never adds: add it, a line such as "
                   "int ravn0_automap = -1;, then run the command again; the setting line it has was changed all "
                   "the same"},
                  true}),
    [](const auto &info) { return std::string(info.param.name); });

// A dry run of an edit that fails part-way (one of the two setting lines
// is there) fails as the edit does and shows no diff, though its copy changed.
TEST_F(KrvadmBindings, DryRunThatFailsPartWayShowsNoDiff) {
    root_.writeConfig(kWithoutAutomap);
    // Both output forms are tried, since the diff has to be held back in each of them.
    for (const char *format : {"", " --json"}) {
        Outcome run = krvadm(std::string("binding-support 0 --method wwnn --automap on --dry-run") + format);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.out.find("+++ "), std::string::npos) << run.out;
        EXPECT_NE(run.err.find("lacks the setting line of ravn0_automap"), std::string::npos) << run.err;
        // The same edit without --dry-run does change the text, as the row
        // EditFindingOneOfItsLines expects; here only the copy may be touched.
        EXPECT_EQ(root_.configText(), kWithoutAutomap);
    }
}

// An edit on a full file system fails naming the system's reason, and the
// file stays as it was. The directory of the file is a small tmpfs, filled,
// in a mount namespace of the test's own.
TEST_F(KrvadmBindings, AnEditWithoutRoomNamesTheReason) {
    // Mounting needs root, and even root may be denied a new namespace, as in some containers, so
    // a harmless command is tried first and the test is skipped if it fails.
    if (geteuid() != 0 || runCommand("unshare --mount true").exitCode != 0)
        GTEST_SKIP() << "no mount namespace of the test's own here (unshare --mount, as root)";
    std::string drivers = shellQuoted(root_.path("/etc/drivers").string());
    std::string saved = shellQuoted(root_.path("/saved.conf").string());
    // Kept outside /etc/drivers because the tmpfs mounted there hides what the directory held. The
    // script copies the text in from here and compares against it afterwards.
    writeText(root_.path("/saved.conf"), kFixture);
    // The order matters: the configuration is copied in before dd takes up the remaining space. dd
    // ends with an error when the space runs out, so the braces finish with true to keep the &&
    // chain going. The semicolon after bind lets its exit status be printed although it fails.
    std::string script = "mount -t tmpfs -o size=64k tmpfs " + drivers + " && cp " + saved + " " + drivers +
                         "/ravn.conf && { dd if=/dev/zero of=" + drivers + "/fill bs=1k 2>/dev/null; true; } && " +
                         shellQuoted(KRVADM_PATH) + " bind 0 --did 0x0000ef --target 7; echo \"exit $?\"; cmp " +
                         saved + " " + drivers + "/ravn.conf && echo unchanged";
    // The mount lives in the namespace of this one command and goes away with it, so the tree
    // needs no unmounting before it is removed.
    Outcome run = runCommand("unshare --mount sh -c " + shellQuoted(script),
                             "KORVAN_ROOT=" + shellQuoted(root_.path("/").string()));
    // The two lines must be adjacent: status 1 from the bind, then a cmp that found the file equal
    // to the saved text.
    EXPECT_NE(run.out.find("exit 1\nunchanged\n"), std::string::npos) << run.out << run.err;
    EXPECT_NE(run.err.find("krvadm: binding failed: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("No space left on device: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("bytes are free on the file system of /etc/drivers"), std::string::npos) << run.err;
}

TEST_F(KrvadmBindings, SetsTheBindingSupportKeepingWhatIsNotGiven) {
    // Only the method is given, so the tool has to read the automapping and write it back as it
    // stands; the second call does the same the other way round.
    auto out = json("binding-support 0 --method wwnn");
    EXPECT_EQ(out["support"]["method"], "wwnn");
    EXPECT_EQ(out["support"]["automap"], true); // kept
    EXPECT_EQ(out["capability"]["flags"], 0x3007);
    out = json("binding-support 0 --automap off");
    EXPECT_EQ(out["support"]["method"], "wwnn"); // kept
    EXPECT_EQ(out["support"]["automap"], false);
    // The instance's own lines carry the result: -1 became 1 for wwnn, and 1 became 0 for off. The
    // method no longer falls back to the global line.
    EXPECT_NE(root_.configText().find("int ravn0_fcp_bind_method = 1;\nint ravn0_automap = 0;\n"), std::string::npos);
}

// The dry run shows exactly the change the edit then makes, as diff -u
// shows it, and changes nothing itself.
TEST_F(KrvadmBindings, DryRunShowsTheDiffTheEditMakes) {
    const char *bind = "bind 0 --did 0x0000ef --target 7";
    Outcome dry = krvadm(std::string(bind) + " --dry-run");
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_EQ(root_.configText(), kFixture);
    // The backup is part of an edit, so a dry run must not leave one in the real directory.
    EXPECT_FALSE(std::filesystem::exists(root_.path("/etc/drivers/ravn.conf.old")));
    ASSERT_EQ(krvadm(bind).exitCode, 0);
    writeText(root_.path("/before"), kFixture);
    // The two labels replace the file names and time stamps in diff's header, which would
    // otherwise differ from the tool's output on each run. The result can then be compared byte
    // for byte.
    Outcome diff = runCommand("diff -u --label /etc/drivers/ravn.conf --label /etc/drivers/ravn.conf " +
                              shellQuoted(root_.path("/before").string()) + " " +
                              shellQuoted(root_.path("/etc/drivers/ravn.conf").string()));
    // diff returns 1 when the files differ, 0 when they are equal and 2 on trouble, so this also
    // proves that the edit changed something.
    ASSERT_EQ(diff.exitCode, 1) << diff.err;
    // Drops the heading that the dry run prints before the diff; the heading is checked separately
    // below.
    std::string shown = dry.out.substr(dry.out.find("--- "));
    EXPECT_EQ(shown, diff.out);
    EXPECT_NE(dry.out.find("Change to /etc/drivers/ravn.conf (dry run, nothing changed)\n"), std::string::npos)
        << dry.out;
}

TEST_F(KrvadmBindings, DryRunNamesATmpdirThatNamesNoDirectory) {
    // Calls the free function directly, because the fixture's helper sets KORVAN_ROOT alone and
    // this run needs TMPDIR as well.
    Outcome run = korvan::test::krvadm("bind 0 --did 0x0000ef --target 7 --dry-run",
                                       "TMPDIR=/nonexistent/tmp KORVAN_ROOT=" + shellQuoted(root_.path("/").string()));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("krvadm: cannot make a temporary directory for the dry run's copy of the configuration in "
                           "/nonexistent/tmp, which TMPDIR names: No such file or directory; set TMPDIR to a "
                           "directory with room that you may write in, or unset it for /tmp"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(root_.configText(), kFixture);
}

TEST_F(KrvadmBindings, AnEditSaysWhatItLeft) {
    Outcome run = krvadm("bind 0 --did 0x0000ef --target 7 -v");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char *words : {"krvadm: the driver takes the change when it is next loaded\n",
                              "/etc/drivers/ravn.conf edited through the link /etc/ravn.conf; the text before the "
                              "edit is kept as /etc/drivers/ravn.conf.old, and /etc/ravn.conf.lock is the editors' lock"})
        EXPECT_NE(run.err.find(words), std::string::npos) << words << "\n" << run.err;
    // Checked before the second bind, which starts from a text that already has the first binding
    // in it.
    EXPECT_EQ(root_.fileText("/etc/drivers/ravn.conf.old"), kFixture);
    // Uses an address and target not yet taken, so the bind can succeed; with -q even the note
    // about the driver is left out.
    EXPECT_EQ(krvadm("bind 0 --did 0x0000ee --target 8 -q").err, "");
}

// Every form a WWN is printed in names the same port.
TEST_F(KrvadmBindings, TakeWwnsInEveryForm) {
    for (const char *form : {"20:00:00:e0:8b:00:00:0a", "20:00:00:E0:8B:00:00:0A", "200000e08b00000a",
                             "200000E08B00000A", "0x200000e08b00000a", "0X200000E08B00000A"}) {
        // Each form is bound and then unbound, because target 9 would otherwise still be taken and
        // the next form refused.
        auto bound = json(std::string("bind 0 --target 9 --wwpn ") + form);
        ASSERT_EQ(bound.size(), 1u) << form;
        // Whatever form was given, the JSON has sixteen lower-case digits without prefix or
        // colons.
        EXPECT_EQ(bound[0]["wwn"], "200000e08b00000a") << form;
        EXPECT_EQ(json(std::string("unbind 0 --target 9 --wwpn ") + form)[0]["status"], "ok") << form;
    }
    // In order: seven bytes instead of eight, colons between groups of four, a prefix without
    // digits, seventeen digits, dashes as separators, a letter that is no hexadecimal digit, and a
    // colon at the end.
    for (const char *wrong : {"20:00:00:e0:8b:00:00", "2000:00e0:8b00:000a", "0x", "0x200000e08b00000a0",
                              "20-00-00-e0-8b-00-00-0a", "200000e08b00000g", "20:00:00:e0:8b:00:00:0a:"}) {
        Outcome run = krvadm(std::string("bind 0 --target 9 --wwpn ") + wrong);
        EXPECT_EQ(run.exitCode, 2) << wrong;
        EXPECT_NE(run.err.find(std::string("not a WWN: ") + wrong), std::string::npos) << run.err;
    }
    // Six binds and unbinds have gone by, so this also shows that an unbind restores the text
    // exactly, spacing included.
    EXPECT_EQ(root_.configText(), kFixture);
}

// ---- edits that cannot go through say why ----

// Runs krvadm as a user without rights on the tree (as root: nobody).
// Another user has no right to this test's simulated state: it keeps one of
// its own, in the process.
std::string asUnprivileged() {
    // Dropping the supplementary groups matters, as one of root's could still grant access. The
    // trailing blank lets the result be put straight before a command; it is empty when the tests
    // already run as an ordinary user.
    return geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups env PQD_SIM_STATE= " : "";
}

// A state of the tree in which a bind must fail, with the adapter to use and the reason expected.
// The arrange step runs after the fixture's own setup, so it alters a working tree rather than
// building one.
struct Layout {
    const char *name;
    std::function<void(ConfigRoot &)> arrange;
    const char *adapter;
    std::vector<const char *> words; // standard error says all of them
    bool unprivileged = false;
};

// GoogleTest finds this by the type's namespace and prints the row's name in reports; without it,
// the raw bytes of the struct would be shown.
void PrintTo(const Layout &layout, std::ostream *out) { *out << layout.name; }

class KrvadmBindingLayouts : public KrvadmBindings, public ::testing::WithParamInterface<Layout> {};

TEST_P(KrvadmBindingLayouts, EditsSayWhyTheyCannotGoThrough) {
    const Layout &layout = GetParam();
    layout.arrange(root_);
    std::string before = root_.configText();
    std::string prefix = layout.unprivileged ? asUnprivileged() : "";
    if (layout.unprivileged) {
        // The other user must be able to enter the top directory; otherwise the run would fail
        // there and not at the file the row is about.
        std::filesystem::permissions(root_.path("/"), std::filesystem::perms(0755));
        // Tries the switch of user on a command that does nothing, so that a machine that forbids
        // it skips the test instead of failing it.
        if (!prefix.empty() && runCommand(prefix + "true").exitCode != 0)
            GTEST_SKIP() << "this machine lets no test run as another user";
    }
    for (const char *dryRun : {"", " --dry-run"}) {
        std::string line = std::string("bind ") + layout.adapter + " --did 0x0000ef --target 7" + dryRun;
        Outcome run = runCommand(prefix + shellQuoted(KRVADM_PATH) + " " + line,
                                 "PQD_SIM_WIRE= KORVAN_ROOT=" + shellQuoted(root_.path("/").string()));
        EXPECT_EQ(run.exitCode, 1) << line << ": " << run.err;
        EXPECT_EQ(run.out, "") << line;
        // Searching backwards from position 0 can match only at the very start, so nothing may be
        // printed before the message.
        EXPECT_EQ(run.err.rfind("krvadm: binding failed: ", 0), 0u) << line << ": " << run.err;
        for (const char *words : layout.words)
            EXPECT_NE(run.err.find(words), std::string::npos) << line << ": " << words << "\n" << run.err;
        EXPECT_EQ(root_.configText(), before) << line;
    }
}

void removeLink(ConfigRoot &root) { std::filesystem::remove(root.path("/etc/ravn.conf")); }

// The expected messages name paths as seen from inside the tree, such as /etc/drivers/gone.conf,
// without the temporary directory in front. Rows that end in true depend on file permissions,
// which root would pass over, so they run as another user.
INSTANTIATE_TEST_SUITE_P(
    Layouts, KrvadmBindingLayouts,
    ::testing::Values(
        Layout{"Missing", removeLink, "0",
               {"/etc/ravn.conf does not exist; the driver of generation 7 and below reads its bindings from it",
                "Make it a symbolic link to the file that holds the driver's configuration"}},
        Layout{"RegularFile", [](ConfigRoot &root) { root.writeRegularConfig(kFixture); }, "0",
               {"/etc/ravn.conf is a regular file, but the driver keeps its configuration behind the symbolic link "
                "/etc/ravn.conf",
                "mkdir -p /etc/drivers && mv /etc/ravn.conf /etc/drivers/ravn.conf && "
                "ln -s drivers/ravn.conf /etc/ravn.conf"}},
        Layout{"LinkToNothing",
               [](ConfigRoot &root) {
                   removeLink(root);
                   std::filesystem::create_symlink("drivers/gone.conf", root.path("/etc/ravn.conf"));
               },
               "0", {"/etc/ravn.conf links to /etc/drivers/gone.conf, which does not exist"}},
        Layout{"ThroughAMissingDirectory",
               [](ConfigRoot &root) {
                   // Taken as plain text, gone/.. would cancel out and leave a good path.
                   // Following it has to enter gone first, which does not exist, and the message
                   // must report that.
                   removeLink(root);
                   std::filesystem::create_symlink("gone/../drivers/ravn.conf", root.path("/etc/ravn.conf"));
               },
               "0",
               {"/etc/ravn.conf links to /etc/gone/../drivers/ravn.conf, which cannot be reached: a directory on "
                "its way does not exist or is no directory"}},
        Layout{"ThroughARegularFile",
               [](ConfigRoot &root) {
                   removeLink(root);
                   // The first ravn.conf is a regular file used as if it were a directory, which
                   // the system reports as "Not a directory" and not as a missing file.
                   std::filesystem::create_symlink("drivers/ravn.conf/ravn.conf", root.path("/etc/ravn.conf"));
               },
               "0", {"cannot read /etc/drivers/ravn.conf/ravn.conf: Not a directory"}},
        Layout{"UnreadableLock",
               [](ConfigRoot &root) {
                   root.writeFile("/etc/ravn.conf.lock", "");
                   // No permission at all, so even the file's owner is refused when the tests run
                   // as an ordinary user.
                   std::filesystem::permissions(root.path("/etc/ravn.conf.lock"), std::filesystem::perms::none);
               },
               "0", {"cannot open the editors' lock file /etc/ravn.conf.lock: Permission denied; run krvadm as root"},
               true},
        Layout{"NewerDriver", [](ConfigRoot &) {}, "1",
               {"not supported: the adapter's driver (8.0.16) is of generation 8 or later, which keeps its "
                "persistent bindings elsewhere than /etc/ravn.conf"}},
        Layout{"NoRightToTheLock", [](ConfigRoot &) {}, "0",
               {"cannot create the editors' lock file /etc/ravn.conf.lock: Permission denied; run krvadm as root"},
               true},
        Layout{"NoRightToTheDirectory",
               [](ConfigRoot &root) {
                   // With the lock file already there, the run gets past it and fails at the
                   // directory; without it, the message would be the one about creating the lock.
                   root.writeFile("/etc/ravn.conf.lock", "");
                   // Mode 0555 still allows entering and reading, so the configuration is found
                   // and read, and only the making of new files beside it fails.
                   std::filesystem::permissions(root.path("/etc/drivers"), std::filesystem::perms(0555));
               },
               "0",
               {"cannot write in /etc/drivers, where the new text is made beside /etc/drivers/ravn.conf and the old "
                "one kept as /etc/drivers/ravn.conf.old: Permission denied"},
               true}),
    [](const auto &info) { return std::string(info.param.name); });

// Layouts the edits go through, each link followed within the file root as
// the library follows it: the dry run names the file at the end of the
// chain, and the edit changes it and keeps the old text beside it.
struct Chain {
    // A working layout, with the path at which the configuration really lies once its links are
    // followed.
    const char *name;
    std::function<void(ConfigRoot &)> arrange;
    const char *file; // at the end of the chain
};

void PrintTo(const Chain &chain, std::ostream *out) { *out << chain.name; }

class KrvadmBindingChains : public KrvadmBindings, public ::testing::WithParamInterface<Chain> {};

TEST_P(KrvadmBindingChains, EditTheFileAtTheEnd) {
    const Chain &chain = GetParam();
    chain.arrange(root_);
    const char *bind = "bind 0 --did 0x0000ef --target 7";
    Outcome dry = krvadm(std::string(bind) + " --dry-run");
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    // Both diff headers must name the end of the chain, not /etc/ravn.conf, so the user sees which
    // file would change.
    EXPECT_NE(dry.out.find(std::string("--- ") + chain.file + "\n+++ " + chain.file + "\n"), std::string::npos)
        << dry.out;
    // Read by its own path rather than through the links: the kernel would take an absolute link
    // from the machine's root, not from the tree's.
    EXPECT_EQ(root_.fileText(chain.file), kFixture);
    Outcome run = krvadm(bind);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The bind is for instance 0 and target 7, which the configuration spells ravn0t7.
    EXPECT_NE(root_.fileText(chain.file).find("ravn0t7"), std::string::npos) << root_.fileText(chain.file);
    EXPECT_EQ(root_.fileText(std::string(chain.file) + ".old"), kFixture);
}

// Replaces whatever file or link has the name. A failed removal is ignored, so a missing link is
// fine, but a failure to create the new one throws and fails the test. A directory with content is
// not removed and has to be moved away first.
void linkAt(ConfigRoot &root, const char *link, const char *target) {
    std::error_code ignored;
    std::filesystem::remove(root.path(link), ignored);
    std::filesystem::create_symlink(target, root.path(link));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, KrvadmBindingChains,
    ::testing::Values(
        // From the root, not from the directory of the link (/etc/etc/...).
        Chain{"AbsoluteTarget", [](ConfigRoot &root) { root.writeConfig(kFixture, "/etc/drivers/ravn.conf"); },
              "/etc/drivers/ravn.conf"},
        Chain{"ThreeLinks",
              [](ConfigRoot &root) {
                  linkAt(root, "/etc/ravn.conf", "one.conf");
                  linkAt(root, "/etc/one.conf", "/etc/drivers/two.conf");
                  // A relative target counts from the directory of its own link, here
                  // /etc/drivers. The chain therefore runs from /etc/ravn.conf over /etc/one.conf
                  // and /etc/drivers/two.conf to /etc/drivers/ravn.conf.
                  linkAt(root, "/etc/drivers/two.conf", "ravn.conf");
              },
              "/etc/drivers/ravn.conf"},
        // A link that leaves the root for the kernel stays in it for the
        // library, which climbs no higher than the root.
        Chain{"DirectoryLinkAboveTheRoot",
              [](ConfigRoot &root) {
                  // Renaming moves the configuration along and frees the name for the link. Seen
                  // from /etc, the first step up reaches the root and the others stay there, so
                  // the target comes down to /etc/kept.
                  std::filesystem::rename(root.path("/etc/drivers"), root.path("/etc/kept"));
                  linkAt(root, "/etc/drivers", "../../../../../../../../../../../../../../../../etc/kept");
              },
              "/etc/kept/ravn.conf"},
        Chain{"AbsoluteDirectoryLink",
              [](ConfigRoot &root) {
                  // The link at the directory has an absolute target, which must be taken from the
                  // tree's root: /etc/drivers/ravn.conf then lies at /kept/ravn.conf, and the
                  // backup is expected there too.
                  std::filesystem::rename(root.path("/etc/drivers"), root.path("/kept"));
                  linkAt(root, "/etc/drivers", "/kept");
              },
              "/kept/ravn.conf"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace korvan::test

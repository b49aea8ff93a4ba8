// The state the simulated adapters share between processes: what one
// process changes, the next call of another sees; changers running side by
// side lose nothing; a process killed at any write of the state leaves it
// as it was before or after that change; port events reach the listening
// processes; and a state that cannot be trusted is refused.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pqdsim/control.h"
#include "state/digest.h"
#include "support/krvadm.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/sim_state.h"

namespace {

namespace fs = std::filesystem;

using korvan::test::BackgroundCommand;
using korvan::test::Outcome;
using korvan::test::readText;
using korvan::test::runCommand;
using korvan::test::ScratchDir;
using korvan::test::shellQuoted;
using korvan::test::writeText;

// Counts are checked as offsets from this value. The statistics case of EachKindOfChange spells
// its sum out as text (1843200 + 5 frames = 1843205), so the two must be changed together.
constexpr uint32_t kCounterStart = 1843200; // frames sent by port 0 of adapter 0 in the built-in world
// Text, because it is spliced into the probe's command lines. Tests that read the same word
// through the library write the address as the number 0x3000.
constexpr const char *kProbeWritten = "0x3000";  // adapter memory the probe's steps write

// Processes of the built-in world on a state of the test's own, without
// the event wire unless the test gives it one.
class SharedState : public ::testing::Test {
  protected:
    // A prefix for a shell command line. Since env applies its -u options before its assignments,
    // a caller may append another NAME=value, even PQD_SIM_WORLD, and that one holds.
    std::string environment(const std::string &wire = "") const {
        return "env -u PQD_SIM_WORLD PQD_SIM_WIRE=" + shellQuoted(wire) +
               " PQD_SIM_STATE=" + shellQuoted(stateDir().string());
    }
    // The fixture only names this directory. The first simulator process of a test creates it, so
    // a test that spoils or inspects it must run some command first.
    fs::path stateDir() const { return dir_ / "state"; }
    // A command line of krvadm ("krvadm list") or of the probe ("probe stats 0 0").
    Outcome run(const std::string &line, const std::string &wire = "") const {
        // Placeholders are replaced before the program is chosen, so both kinds of line may name
        // files in the scratch directory.
        std::string command = expand(line);
        const std::string krvadm = "krvadm ";
        // Only a line that starts with "krvadm " goes to krvadm. Any other is taken for a probe
        // line and its first word is dropped unchecked: "probe stats 0 0" becomes "stats 0 0".
        if (command.rfind(krvadm, 0) == 0)
            return korvan::test::krvadm(command.substr(krvadm.size()), environment(wire));
        // The arguments are passed unquoted for the shell to split, so one line can give the probe
        // several operations to run in order within a single process.
        return runCommand(shellQuoted(STATE_PROBE_PATH) + " " + command.substr(command.find(' ') + 1),
                          environment(wire));
    }
    std::string expand(std::string line) const {
        // Searches from the start after each replacement until no placeholder is left; the 5 is
        // the length of "{dir}".
        for (std::size_t at; (at = line.find("{dir}")) != std::string::npos;)
            line.replace(at, 5, dir_.path().string());
        return line;
    }
    // Each world has a directory of its own below the state directory, and this takes the first
    // one found. The answer is definite only while a single world has been used there. It throws
    // when the state directory does not exist yet, and gives an empty path when that directory is
    // empty.
    fs::path stateFile() const {
        for (const auto &entry : fs::directory_iterator(stateDir()))
            return entry.path() / "state";
        return {};
    }

    ScratchDir dir_;
};

// ---- each kind of change, made by one process and seen by the next ----

struct Change {
    const char *kind;
    const char *change;
    const char *read;
    const char *seen; // in what the reading prints
};

// GoogleTest finds this by argument-dependent lookup and prints the kind in a failure, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const Change &c, std::ostream *out) { *out << c.kind; }

// Each case runs three processes: a reading, the change, and the same reading again. Nothing but
// the state on disk connects them.
class EachKindOfChange : public SharedState, public ::testing::WithParamInterface<Change> {
  protected:
    // Both files are made for each case, though only the firmware and configuration region cases
    // use them, so a case can name them through {dir} without a setup of its own.
    void SetUp() override {
        ASSERT_EQ(run("krvadm image build -o {dir}/fw.img --type functional_firmware --id 0x41 --version 2.20a1 "
                      "--description T2D2.20A1")
                      .exitCode,
                  0);
        std::string region(68, '\0');
        // Gives the bytes 11 22 33 44 55 66 77 88 (hex), followed by the 60 zeros left of the 68.
        // The region case looks for exactly this start with its first zeros,
        // "1122334455667788000000".
        for (int i = 0; i < 8; ++i)
            region[i] = static_cast<char>(0x11 * (i + 1));
        writeText(dir_ / "region.bin", region);
    }
};

// The text looked for must be missing before the change and present after it. Without the first
// check, a case whose text was always printed would pass though its change was lost.
TEST_P(EachKindOfChange, IsSeenByTheNextProcess) {
    const Change &c = GetParam();
    Outcome before = run(c.read);
    ASSERT_EQ(before.exitCode, 0) << before.err;
    EXPECT_EQ(before.out.find(c.seen), std::string::npos) << before.out;
    Outcome change = run(c.change);
    ASSERT_EQ(change.exitCode, 0) << change.err;
    Outcome after = run(c.read);
    ASSERT_EQ(after.exitCode, 0) << after.err;
    EXPECT_NE(after.out.find(c.seen), std::string::npos) << after.out;
    // A successful exit is not enough: a complaint of the simulator on standard error fails the
    // case too.
    EXPECT_EQ(after.err.find("pqd simulator"), std::string::npos) << after.err;
}

// A reading may itself change the state. The one for the statistics reset prints the counter,
// sends a frame and prints it again: 1843200 and 1843201 before the reset, 0 and 1 after it. Its
// text "\n1\n" therefore matches only a whole line "1" that follows another line, which the first
// reading cannot contain.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EachKindOfChange,
    ::testing::Values(
        Change{"flash contents and load lists", "krvadm firmware 0 --yes {dir}/fw.img", "krvadm flash 0", "T2D2.20A1"},
        Change{"running firmware after a restart", "krvadm firmware 0 --yes {dir}/fw.img", "krvadm --json list",
               "\"2.20A1 (T2D2.20A1)\""},
        Change{"wakeup parameters", "krvadm bootbios 0 --disable --yes", "krvadm --json bootbios 0", "\"enabled\": false"},
        Change{"configuration region", "krvadm config-region 0 5 --yes {dir}/region.bin", "probe region 0 5",
               "1122334455667788000000"},
        Change{"link state", "krvadm sim link 1 0 down", "krvadm --json ports 1", "\"link_down\""},
        Change{"statistics", "probe traffic 0 0 5", "probe stats 0 0", "1843205\n"},
        // Frames sent, then one more: 0 and 1 after the reset.
        Change{"statistics reset", "krvadm stats 0 --reset", "probe stats 0 0 traffic 0 0 1 stats 0 0", "\n1\n"},
        Change{"RNID information", "probe set-rnid 0 7", "probe rnid 0", "7\n"},
        Change{"event buffer", "probe post-event 0 513", "probe events 0", "1\n"},
        Change{"board state", "probe environment 0 2", "probe board 0", "2\n"},
        Change{"a new target", "probe add-target 1 0 50:00:00:00:00:00:00:77", "krvadm discovered 1",
               "5000000000000077"}));

// The first process prints the counter and then resets it, so its output still shows the starting
// value. Only the second process can show whether the reset was stored.
TEST_F(SharedState, ACountersResetIsSeenByTheNextProcess) {
    Outcome run1 = run("probe stats 0 0 reset-stats 0");
    ASSERT_EQ(run1.out, std::to_string(kCounterStart) + "\n");
    EXPECT_EQ(run("probe stats 0 0").out, "0\n");
}

// Here the test process itself is one of the two parties: it calls the simulator's control
// functions directly, while the probe runs as a child on the same directory.
TEST_F(SharedState, AProcessThatGoesOnSeesWhatOthersChangeAtItsNextCall) {
    const char *previous = std::getenv("PQD_SIM_STATE");
    // Copied into a string at once, because the setenv below may invalidate the pointer getenv
    // returned.
    std::string own = previous ? previous : "";
    setenv("PQD_SIM_STATE", stateDir().c_str(), 1);
    pqdsim_reset();
    uint32_t value = 0;
    ASSERT_EQ(pqdsim_read_memory(0, 0x3000, &value, sizeof value), 0);
    EXPECT_EQ(value, 0u);
    ASSERT_EQ(run("probe write 0 0x3000 0x1234").exitCode, 0);
    // Nothing is reopened or reset between the child's write and this read; the call itself has to
    // notice the change.
    ASSERT_EQ(pqdsim_read_memory(0, 0x3000, &value, sizeof value), 0);
    EXPECT_EQ(value, 0x1234u);
    value = 0x5678;
    ASSERT_EQ(pqdsim_write_memory(0, 0x3000, &value, sizeof value), 0);
    // The probe prints words in decimal, so the expected line is 22136 for 0x5678.
    EXPECT_EQ(run("probe read 0 0x3000").out, std::to_string(0x5678) + "\n");
    // The variable goes back first and the reset follows, the same order as at the start of the
    // test, so that tests run later in this process work on its own directory again.
    setenv("PQD_SIM_STATE", own.c_str(), 1);
    pqdsim_reset();
}

TEST_F(SharedState, ChangersSideBySideLoseNothing) {
    // The shell line below starts the probe four times by hand, so kProcesses has to agree with
    // it.
    constexpr int kProcesses = 4, kEach = 150;
    std::string probe = shellQuoted(STATE_PROBE_PATH) + " traffic 0 0 " + std::to_string(kEach);
    // The script is quoted as one argument of sh -c, so that the environment holds for all four
    // probes and not just the first. The closing wait keeps the shell alive until the last of them
    // ends; without it the count could be read too early.
    std::string line = environment() + " sh -c " + shellQuoted(probe + " & " + probe + " & " + probe + " & " + probe +
                                                             " & wait");
    ASSERT_EQ(runCommand(line).exitCode, 0);
    // 4 processes of 150 frames make 600, so 1843800 is expected. Two processes that each stored a
    // sum worked out from the same old value would leave less.
    EXPECT_EQ(run("probe stats 0 0").out, std::to_string(kCounterStart + kProcesses * kEach) + "\n");
}

// Kills a process at its first, second, ... write of the state (the state
// begun, its changes, and the compaction the changes bring) until it gets
// through; after each death the state must be usable and hold exactly the
// steps the process had finished, or one more.
TEST_F(SharedState, AProcessKilledAtAnyWriteLeavesTheStateBeforeOrAfterTheChange) {
    constexpr int kSteps = 40; // enough for the appended changes to be compacted
    int writes = 0;
    // There is no upper bound: the loop ends when nth is larger than the number of writes the
    // probe makes, so that it is never killed and exits with 0.
    for (int nth = 1;; ++nth) {
        // Each round starts without a state, so the nth write is counted from the creation of the
        // state and the walk covers that too.
        fs::remove_all(stateDir());
        Outcome killed = run("probe kill-at " + std::to_string(nth) + " steps " + std::to_string(kSteps) + " 0 " +
                             kProbeWritten);
        std::istringstream lines(killed.out);
        int done = 0;
        // The probe prints the number of each step once it is finished, so the last line holds the
        // progress. A probe killed before its first step prints nothing, which leaves 0, the value
        // of memory not yet written.
        for (std::string step; std::getline(lines, step);)
            done = std::stoi(step);
        Outcome after = run(std::string("probe read 0 ") + kProbeWritten);
        ASSERT_EQ(after.exitCode, 0) << "killed at write " << nth << ": " << after.err;
        EXPECT_EQ(after.err, "") << "killed at write " << nth;
        int seen = std::stoi(after.out);
        // Each step writes its own number to the word, so the value tells which step the state
        // holds. One more than was printed is right as well: the process may die after the change
        // is stored but before it reports it. If it printed 7, then 7 and 8 pass, 6 is a lost
        // change and 9 is impossible.
        EXPECT_TRUE(seen == done || seen == done + 1) << "killed at write " << nth << " after step " << done
                                                      << ", the state holds step " << seen;
        if (killed.exitCode == 0)
            break;
        // The probe ends with 86 when it is killed at the chosen write. Any other failure has to
        // stop the test here, as a probe that failed each time would keep the loop going for ever.
        ASSERT_EQ(killed.exitCode, 86) << killed.err;
        writes = nth;
    }
    // Holds the last write at which the probe was killed. With 40 steps it must be at least 43,
    // more than one write for each step and two besides.
    EXPECT_GT(writes, kSteps + 2) << "the walk went through the compaction too";
}

// ---- port events between processes ----

TEST_F(SharedState, AChangeOfAnyProcessReachesTheListenersOfOthers) {
    ScratchDir wire;
    // The listener ends by itself after two events, or after 30 seconds without them, so a lost
    // event shows as a failed exit code and not as a hang.
    BackgroundCommand listener(shellQuoted(KRVADM_PATH) + " --json events 1 --count 2 --timeout 30",
                               environment(wire.path().string()), wire / "events.out");
    // The changes may only start once the listener says it is ready, as events sent before that
    // are not delivered later. The next test checks just that.
    ASSERT_TRUE(listener.waitFor("listening for port events")) << listener.finish().err;
    // Both changing processes are given the listener's wire directory. The default argument would
    // leave them without a wire and the listener would hear nothing.
    ASSERT_EQ(run("probe link 1 0 down", wire.path().string()).exitCode, 0);
    ASSERT_EQ(run("probe add-target 1 0 50:00:00:00:00:00:00:77", wire.path().string()).exitCode, 0);
    Outcome events = listener.finish();
    ASSERT_EQ(events.exitCode, 0) << events.err;
    std::istringstream lines(events.out);
    std::vector<std::string> shown;
    // Each line of output is a JSON object of its own, so the lines are parsed one at a time.
    // Their order is compared too: the link going down comes before the new target.
    for (std::string line; std::getline(lines, line);)
        shown.push_back(nlohmann::json::parse(line)["event"]);
    // The library reports a new target as the port being usable.
    EXPECT_EQ(shown, (std::vector<std::string>{"port_offline", "port_online"}));
}

TEST_F(SharedState, AChangeMadeWhileNobodyListensIsNotReplayed) {
    ScratchDir wire;
    ASSERT_EQ(run("probe link 1 0 down", wire.path().string()).exitCode, 0);
    // The listener shares the state in which the link is already down, yet it must time out with
    // no event: events tell of changes and not of the present condition.
    Outcome later = run("krvadm events 1 --count 1 --timeout 0.3", wire.path().string());
    EXPECT_EQ(later.exitCode, 1);
    EXPECT_NE(later.err.find("0 of 1 port events"), std::string::npos) << later.err;
}

// ---- the state in use, begun anew ----

TEST_F(SharedState, SimStateSaysWhichWorldAndWhereAndSimResetBeginsItAnew) {
    Outcome shown = run("krvadm --json sim state");
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    auto state = nlohmann::json::parse(shown.out);
    EXPECT_EQ(state["world"], "built-in world");
    EXPECT_EQ(state["state_directory"], stateDir().string());
    EXPECT_EQ(state["state_file"], stateFile().string());
    ASSERT_EQ(run("probe set-rnid 0 7").exitCode, 0);
    // The count covers changes only. The listing before it left none behind, and the one set-rnid
    // makes it 1.
    EXPECT_EQ(nlohmann::json::parse(run("krvadm --json sim state").out)["changes"], 1);
    ASSERT_EQ(run("krvadm sim reset").exitCode, 0);
    EXPECT_EQ(run("probe rnid 0").out, "0\n");
    EXPECT_EQ(nlohmann::json::parse(run("krvadm --json sim state").out)["changes"], 0);
}

TEST_F(SharedState, AnotherWorldFileHasAStateOfItsOwn) {
    writeText(dir_ / "world.json", R"({"adapters": [{"model": "KV", "node_wwn": "20:00:00:00:00:00:00:01",
        "driver_version": "8.0.16", "pci_id": 1, "ports": [{"port_wwn": "10:00:00:00:00:00:00:01"}]}]})");
    // Appended after environment(), whose -u PQD_SIM_WORLD would otherwise leave the built-in
    // world in use.
    std::string world = "PQD_SIM_WORLD=" + shellQuoted((dir_ / "world.json").string()) + " ";
    ASSERT_EQ(run("probe set-rnid 0 7").exitCode, 0);
    // Has to be looked up before the other world is used: from then on the state directory holds
    // two worlds and stateFile() could return either.
    fs::path builtIn = stateFile();
    auto other = nlohmann::json::parse(korvan::test::krvadm("--json sim state", environment() + " " + world).out);
    EXPECT_EQ(other["world"], (dir_ / "world.json").string());
    EXPECT_NE(other["state_file"], builtIn.string());
    EXPECT_EQ(runCommand(shellQuoted(STATE_PROBE_PATH) + " rnid 0", environment() + " " + world).out, "0\n");
    EXPECT_EQ(run("probe rnid 0").out, "7\n") << "the built-in world keeps its own";
}

// The test support names a scratch state directory for this process,
// which the processes it starts inherit.
TEST(TestIsolation, EachTestProcessHasAStateDirectoryOfItsOwn) {
    const fs::path &own = korvan::test::simStateDirectory();
    EXPECT_EQ(std::getenv("PQD_SIM_STATE"), own.string());
    // rfind with position 0 compares only at the start, so this asks whether the path begins with
    // the system's temporary directory.
    EXPECT_EQ(own.string().rfind(fs::temp_directory_path().string(), 0), 0u) << own;
    pqdsim_state_info state{};
    char error[256] = "";
    ASSERT_EQ(pqdsim_state(&state, error, sizeof error), 0) << error;
    EXPECT_EQ(std::string(state.directory), own.string());
    // Run without an environment prefix, so the directory it reports can only come from the
    // variable it inherited.
    Outcome child = korvan::test::krvadm("--json sim state");
    EXPECT_EQ(nlohmann::json::parse(child.out)["state_directory"], own.string());
}

TEST(PrivateState, AnEmptyStateDirectoryKeepsTheStateInTheProcess) {
    std::string env = "env -u PQD_SIM_WORLD PQD_SIM_WIRE= PQD_SIM_STATE=";
    // One process sets the value and reads back 7. A second process with the same environment
    // reads 0, so nothing passed from the first to the second.
    ASSERT_EQ(runCommand(shellQuoted(STATE_PROBE_PATH) + " set-rnid 0 7 rnid 0", env).out, "7\n");
    EXPECT_EQ(runCommand(shellQuoted(STATE_PROBE_PATH) + " rnid 0", env).out, "0\n");
    Outcome shown = korvan::test::krvadm("--json sim state", env);
    EXPECT_TRUE(nlohmann::json::parse(shown.out)["state_directory"].is_null()) << shown.out;
}

// ---- a state that cannot be trusted ----

struct Spoiled {
    const char *what;
    // Called after one change has been committed, so the file holds a header, the whole state and
    // at least one transaction to damage.
    void (*spoil)(const fs::path &file);
    // A part of the message on standard error that tells this kind of damage from the others, so a
    // file refused for the wrong reason fails its case.
    const char *said;
    const char *remedy = "krvadm sim reset";
};

void PrintTo(const Spoiled &s, std::ostream *out) { *out << s.what; }

// Opened for reading and writing so that the rest of the file is kept. The header's checksum is
// left as it was, now wrong for the new bytes. The two cases that patch the format word at offset
// 8 still expect a message about the version, so the reader must judge the format before the
// checksum.
void patchWord(const fs::path &file, std::size_t offset, uint32_t value) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(reinterpret_cast<const char *>(&value), sizeof value);
}

// The header: magic, format, user, world digest (8 bytes), the source
// with its length in front, then the header's checksum.
constexpr std::size_t kSourceLengthAt = 24;
// The source has a variable length, so the checksum's place must be read from the file. With a
// source of 14 bytes the checksum starts at 24 + 4 + 14 = 42, and the header, with the 8 bytes of
// the sum, ends at 50.
std::size_t headerChecksumAt(const fs::path &file) {
    uint32_t length = 0;
    std::memcpy(&length, readText(file).data() + kSourceLengthAt, sizeof length);
    return kSourceLengthAt + 4 + length;
}
std::size_t headerEnd(const fs::path &file) { return headerChecksumAt(file) + 8; }

// A header word changed, as a writer would have written it: checksum and all.
void rewriteHeaderWord(const fs::path &file, std::size_t offset, uint32_t value) {
    // The word is patched before the file is read back, so that the digest covers the new value.
    // The offset must not be that of the source length, since headerChecksumAt() would then look
    // in another place.
    patchWord(file, offset, value);
    std::string text = readText(file);
    std::size_t at = headerChecksumAt(file);
    // The sum covers all bytes in front of it. With a valid checksum the reader gets as far as
    // comparing the user or the world, which is what these cases are about.
    uint64_t sum = pqdsim::state::digest(std::string_view(text).substr(0, at));
    std::memcpy(text.data() + at, &sum, sizeof sum);
    writeText(file, text);
}

void flipByte(const fs::path &f, std::size_t offset) {
    std::string text = readText(f);
    // Flipping one bit changes the byte whatever its value was. An offset beyond the end makes
    // at() throw and does not write outside the text.
    text.at(offset) ^= 0x40;
    writeText(f, text);
}

// Where the last transaction ("TXN2") starts.
std::size_t lastTransaction(const fs::path &f) { return readText(f).rfind("TXN2"); }

class SpoiledState : public SharedState, public ::testing::WithParamInterface<Spoiled> {};

// A spoiled state must be reported once, with its path, the reason and the remedy, and the file
// must come out untouched in content, inode, size and times. Only an explicit reset may replace
// it.
TEST_P(SpoiledState, IsRefusedNamingTheFileAndWhatToDoAndIsLeftAsItIs) {
    // Commits a transaction for the cases that cut or alter one, and sets a value that must be
    // gone after the reset at the end.
    ASSERT_EQ(run("probe set-rnid 0 7").exitCode, 0);
    fs::path file = stateFile();
    GetParam().spoil(file);
    // The limit is 16 MiB. The case that grows the file to 6 GiB is above it and is never read
    // into memory here; its size, inode and times have to do.
    bool huge = fs::file_size(file) > (uintmax_t{1} << 24);
    std::string spoiled = huge ? "" : readText(file);
    struct stat before {};
    // Taken after the test has read the file itself, as that reading could move the access time.
    // For the same reason the second stat below comes before the file is read again.
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    Outcome list = run("krvadm --json list");
    EXPECT_EQ(list.exitCode, 1) << "no listing that would pass for a host without adapters";
    EXPECT_EQ(list.out, "") << "no adapters from a state half read";
    EXPECT_NE(list.err.find(file.string()), std::string::npos) << list.err;
    // The first and the last place of the path are the same only when it occurs exactly once.
    EXPECT_EQ(list.err.find(file.string()), list.err.rfind(file.string())) << "said once: " << list.err;
    EXPECT_NE(list.err.find(GetParam().said), std::string::npos) << list.err;
    EXPECT_NE(list.err.find(GetParam().remedy), std::string::npos) << list.err;
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // A file written anew and renamed into place would have another inode even if its bytes were
    // equal.
    EXPECT_EQ(after.st_ino, before.st_ino) << "never replaced silently";
    EXPECT_EQ(after.st_size, before.st_size) << "never cut";
    // The access time is compared as well, so even the simulator's own reading of a refused file
    // must leave no mark on it.
    EXPECT_TRUE(after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec &&
                after.st_atim.tv_sec == before.st_atim.tv_sec && after.st_atim.tv_nsec == before.st_atim.tv_nsec)
        << "its times kept";
    if (!huge) {
        EXPECT_EQ(readText(file), spoiled) << "left byte for byte";
    }
    ASSERT_EQ(run("krvadm sim reset").exitCode, 0);
    Outcome again = run("probe rnid 0");
    EXPECT_EQ(again.out, "0\n") << again.err;
}

// The offsets follow the header's layout: 8 is the format, 12 the user and 16 the first half of
// the world digest. User and digest are rewritten with a matching checksum; without it those cases
// would stop at the header check and never reach their own messages.
INSTANTIATE_TEST_SUITE_P(
    Files, SpoiledState,
    ::testing::Values(
        Spoiled{"a byte changed",
                [](const fs::path &f) {
                    std::string text = readText(f);
                    text[text.size() / 2] ^= 0x40;
                    writeText(f, text);
                },
                "damaged"},
        Spoiled{"cut in its header", [](const fs::path &f) { fs::resize_file(f, 10); }, "damaged"},
        Spoiled{"not a state file", [](const fs::path &f) { writeText(f, "{\"adapters\": []}\n"); }, "damaged"},
        Spoiled{"of another version", [](const fs::path &f) { patchWord(f, 8, 99); }, "another version"},
        Spoiled{"of an older format", [](const fs::path &f) { patchWord(f, 8, 1); }, "state format 1, this one reads"},
        Spoiled{"of another user", [](const fs::path &f) { rewriteHeaderWord(f, 12, ::geteuid() + 1); },
                "another user", "PQD_SIM_STATE"},
        Spoiled{"with a damaged header check", [](const fs::path &f) { flipByte(f, headerChecksumAt(f) + 3); },
                "its header fails its check"},
        Spoiled{"of another world", [](const fs::path &f) { rewriteHeaderWord(f, 16, 0x5eed); },
                "the state of another world (built-in world)"},
        Spoiled{"cut right after its header", [](const fs::path &f) { fs::resize_file(f, headerEnd(f)); },
                "damaged"},
        Spoiled{"cut in the whole state", [](const fs::path &f) { fs::resize_file(f, headerEnd(f) + 40); },
                "damaged (cut short"},
        Spoiled{"cut in a committed change", [](const fs::path &f) { fs::resize_file(f, fs::file_size(f) - 3); },
                "damaged (cut short"},
        Spoiled{"a change's length made larger", [](const fs::path &f) { flipByte(f, lastTransaction(f) + 6); },
                "damaged (the head of the transaction fails its check"},
        Spoiled{"a foreign file of header length",
                [](const fs::path &f) { writeText(f, std::string(headerEnd(f), '\x5a')); },
                "damaged (not a state file"},
        Spoiled{"larger than the world can hold", [](const fs::path &f) { fs::resize_file(f, uintmax_t{6} << 30); },
                "than the state of this world can be"}));

TEST_F(SharedState, AChangeCutShortByAKilledWriterIsNoDamage) {
    ASSERT_EQ(run("probe set-rnid 0 7").exitCode, 0);
    fs::path file = stateFile();
    auto whole = fs::file_size(file);
    // The length of 8 is given because the text contains zero bytes, at which a plain string
    // literal would end. The bytes follow the last whole change, as a writer killed in the middle
    // of an append would leave them.
    std::ofstream(file, std::ios::app | std::ios::binary) << std::string("TXN1\x40\0\0\0", 8);
    // Unlike a file cut inside a committed change, which SpoiledState expects to be refused, an
    // unfinished tail is passed over and the last whole change still counts.
    EXPECT_EQ(run("probe rnid 0").out, "7\n");
    ASSERT_EQ(run("probe set-rnid 0 8").exitCode, 0);
    EXPECT_EQ(run("probe rnid 0").out, "8\n");
    // The second change came on top of the first, so the file must now be longer than it was with
    // one change.
    EXPECT_GT(fs::file_size(file), whole);
}

TEST_F(SharedState, AStateDirectoryOthersMayWriteIsRefused) {
    // Run only so that the directory exists and can be given other permissions.
    ASSERT_EQ(run("probe rnid 0").exitCode, 0);
    ASSERT_EQ(::chmod(stateDir().c_str(), 0777), 0);
    Outcome list = run("krvadm --json list");
    EXPECT_EQ(list.exitCode, 1);
    EXPECT_EQ(list.out, "") << "no listing that would pass for a host without adapters";
    EXPECT_NE(list.err.find(stateDir().string()), std::string::npos) << list.err;
    EXPECT_NE(list.err.find("only this user can write"), std::string::npos) << list.err;
}

// ---- what is planted at the names of the state ----

enum class Planted { Fifo, HardLink, SymbolicLink, Device };

struct AtName {
    const char *name;
    Planted planted;
};

void PrintTo(const AtName &a, std::ostream *out) {
    // Indexed by the value of Planted, so the order must be that of the enum.
    const char *kinds[] = {"FIFO", "hard link", "symbolic link", "device"};
    *out << kinds[static_cast<int>(a.planted)] << " at " << a.name;
}

// A FIFO, a link to a file of the test's (the bait) or a device at one
// name of the state: nothing blocks, the bait keeps its bytes, and the
// name is refused with what is wrong, or (the name of the file being
// written anew) replaced.
class PlantedAtAName : public SharedState, public ::testing::WithParamInterface<AtName> {
  protected:
    static constexpr const char *kBait = "the user's own file, which no simulator may write";
    void plant(const fs::path &at) const {
        // The calls below fail when the name is already taken. For "state.new", which need not
        // exist at this point, removing nothing is not an error.
        fs::remove(at);
        // The bait has to exist before it can be given a second name by a hard link.
        writeText(bait(), kBait);
        switch (GetParam().planted) {
        case Planted::Fifo:
            ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
            break;
        case Planted::HardLink:
            fs::create_hard_link(bait(), at);
            break;
        case Planted::SymbolicLink:
            fs::create_symlink(bait(), at);
            break;
        case Planted::Device:
            ASSERT_EQ(::mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0); // as /dev/null
            break;
        }
    }
    fs::path bait() const { return dir_ / "bait"; }
    // Bounded: a simulator blocked on a FIFO fails the test instead of hanging it.
    Outcome runBounded(const std::string &line) const {
        return runCommand("timeout -s KILL 20 " + shellQuoted(KRVADM_PATH) + " " + line, environment());
    }
};

TEST_P(PlantedAtAName, NeverBlocksNorWritesThroughAndIsRefusedOrReplaced) {
    if (GetParam().planted == Planted::Device && ::geteuid() != 0)
        GTEST_SKIP() << "only root can make a device node";
    ASSERT_EQ(run("probe set-rnid 0 7").exitCode, 0);
    // The names are planted in the world's own directory, beside the state file, and not in the
    // state directory above it.
    fs::path at = stateFile().parent_path() / GetParam().name;
    plant(at);
    // symlink_status looks at the link itself. Following it would report the bait's regular file
    // and hide a link that had been replaced.
    auto kind = fs::symlink_status(at).type();
    bool written = std::string(GetParam().name) == "state.new"; // made anew at every compaction
    // A reset writes the whole state anew and so goes through "state.new". For the other two names
    // an ordinary listing is enough to meet what was planted.
    Outcome outcome = runBounded(written ? "sim reset" : "--json list");
    if (written) {
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(run("probe rnid 0").out, "0\n") << "begun anew";
    } else {
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(outcome.err.find(at.string() + ": "), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("not a regular file of this user's own with one name; remove it"),
                  std::string::npos)
            << outcome.err;
        EXPECT_EQ(fs::symlink_status(at).type(), kind) << "left as it is";
    }
    // Checked for both outcomes: replacing the name must not have written through a link to the
    // bait either.
    EXPECT_EQ(readText(bait()), kBait) << "never written through";
}

// The lambda is called on the spot to pair three names with four kinds, which makes 12 cases. The
// device cases are skipped unless run as root.
INSTANTIATE_TEST_SUITE_P(Names, PlantedAtAName, ::testing::ValuesIn([] {
                             std::vector<AtName> all;
                             for (const char *name : {"state", "lock", "state.new"})
                                 for (Planted p : {Planted::Fifo, Planted::HardLink, Planted::SymbolicLink,
                                                   Planted::Device})
                                     all.push_back({name, p});
                             return all;
                         }()));

// ---- a process that goes on, beside others that change, replace or die ----

// This process on the test's state, as one that goes on running while
// other processes start, change the state and end.
class LiveProcess : public SharedState {
  protected:
    // Points this process at the test's state, so that its own library calls and the child
    // processes work on the same file.
    void SetUp() override {
        const char *previous = std::getenv("PQD_SIM_STATE");
        own_ = previous ? previous : "";
        setenv("PQD_SIM_STATE", stateDir().c_str(), 1);
        pqdsim_reset();
    }
    // GoogleTest calls this even after a failed ASSERT in the test, so the process gets its own
    // state directory back in that case too.
    void TearDown() override {
        setenv("PQD_SIM_STATE", own_.c_str(), 1);
        pqdsim_reset();
    }
    static uint32_t readWord(uint32_t address) {
        uint32_t value = 0;
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one. A failed read gives 0 here.
        EXPECT_EQ(pqdsim_read_memory(0, address, &value, sizeof value), 0);
        return value;
    }
    static void writeWord(uint32_t address, uint32_t value) {
        EXPECT_EQ(pqdsim_write_memory(0, address, &value, sizeof value), 0);
    }
    std::string own_;
};

constexpr uint32_t kLiveWord = 0x5000; // written by the live process, apart from the probe's

// Another process killed at each of its writes (a large change, half
// written), then a change of this process, which had read the state
// before: every process after sees both, and the state is never refused.
TEST_F(LiveProcess, AWriterKilledHalfWayNeverWrecksTheStateForTheOthers) {
    constexpr int kSteps = 3;
    for (int nth = 1;; ++nth) {
        // The state is kept from round to round, so both words are set back to 0. A value left
        // over from the last round then cannot pass for one written in this round.
        writeWord(kLiveWord, 0);
        ASSERT_EQ(run("probe write 0 0x3000 0").exitCode, 0);
        // Makes this process take in the state before the other one is killed. Its next write
        // therefore starts from a view that the dead process has since made old.
        EXPECT_EQ(readWord(0x3000), 0u);
        Outcome killed = run("probe kill-at " + std::to_string(nth) + " steps " + std::to_string(kSteps) + " 0 " +
                             kProbeWritten);
        // One line is printed for each finished step, so the number of lines is the number of
        // steps done.
        int done = static_cast<int>(std::count(killed.out.begin(), killed.out.end(), '\n'));
        // The live process writes straight after the death, over whatever half-written change is
        // there. The round's number serves as the value, so each round expects a different one.
        writeWord(kLiveWord, static_cast<uint32_t>(nth));
        // One process reads both words and prints them on two lines, in this order. The second
        // address is passed in decimal.
        Outcome after = run(std::string("probe read 0 ") + kProbeWritten + " read 0 " + std::to_string(kLiveWord));
        ASSERT_EQ(after.exitCode, 0) << "killed at write " << nth << ": " << after.err;
        EXPECT_EQ(after.err, "") << "killed at write " << nth;
        std::istringstream lines(after.out);
        int seen = 0;
        uint32_t live = 0;
        lines >> seen >> live;
        EXPECT_TRUE(seen == done || seen == done + 1) << "killed at write " << nth << " after step " << done
                                                      << ", the state holds step " << seen;
        EXPECT_EQ(live, static_cast<uint32_t>(nth)) << "the live process's change after write " << nth;
        if (killed.exitCode == 0)
            break;
        ASSERT_EQ(killed.exitCode, 86) << killed.err;
    }
}

TEST_F(LiveProcess, NoticesTheStateFileReplacedByAResetOrACompactionElsewhere) {
    ASSERT_EQ(run("probe write 0 0x3000 0x1234").exitCode, 0);
    // Read once so that this process has the present file in use before the reset elsewhere
    // replaces it.
    EXPECT_EQ(readWord(0x3000), 0x1234u);
    ASSERT_EQ(run("krvadm sim reset").exitCode, 0);
    EXPECT_EQ(readWord(0x3000), 0u) << "begun anew by another process";
    fs::path file = stateFile();
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    constexpr int kCompacting = 40; // steps enough for the changes to outgrow the whole state
    ASSERT_EQ(run("probe steps " + std::to_string(kCompacting) + " 0 " + kProbeWritten).exitCode, 0);
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // Makes sure the file really was replaced. Without a new inode the last check would pass by
    // reading on in the old file and prove nothing about compaction.
    ASSERT_NE(after.st_ino, before.st_ino) << "the other process compacted the state";
    // Step n writes n, so after 40 steps the word holds 40.
    EXPECT_EQ(readWord(0x3000), static_cast<uint32_t>(kCompacting));
}

TEST_F(SharedState, ChangesOfOneProcessAreNumberedEachApart) {
    // Three changes of the same value in one process must be counted as 3. Storing only the end
    // result when the process exits would count 1.
    ASSERT_EQ(run("probe set-rnid 0 7 set-rnid 0 8 set-rnid 0 9").exitCode, 0);
    EXPECT_EQ(nlohmann::json::parse(run("krvadm --json sim state").out)["changes"], 3);
    EXPECT_EQ(run("probe rnid 0").out, "9\n");
}

// ---- state directories that cannot be trusted, and where they are ----

struct Directory {
    const char *what;
    bool world; // the world's own directory, else the state directory
    void (*spoil)(const fs::path &dir);
    bool needsRoot = false;
};

void PrintTo(const Directory &d, std::ostream *out) { *out << d.what; }

class UntrustedDirectory : public SharedState, public ::testing::WithParamInterface<Directory> {};

TEST_P(UntrustedDirectory, IsRefusedNamingIt) {
    if (GetParam().needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "only root can give a directory to another user";
    ASSERT_EQ(run("probe rnid 0").exitCode, 0);
    // The world's directory is the one that holds the state file. It is looked up before the
    // spoiling, as is the name that the message must contain.
    fs::path dir = GetParam().world ? stateFile().parent_path() : stateDir();
    GetParam().spoil(dir);
    Outcome list = run("krvadm --json list");
    EXPECT_EQ(list.exitCode, 1);
    EXPECT_EQ(list.out, "");
    EXPECT_NE(list.err.find(dir.string() + ": not a directory of this user's own that only this user can write"),
              std::string::npos)
        << list.err;
}

// In the second case the group may write but not read (0720), so the write permission alone must
// be enough for a refusal.
INSTANTIATE_TEST_SUITE_P(
    Directories, UntrustedDirectory,
    ::testing::Values(Directory{"state directory group-writable", false,
                                [](const fs::path &d) { fs::permissions(d, fs::perms(0770)); }},
                      Directory{"world directory group-writable", true,
                                [](const fs::path &d) { fs::permissions(d, fs::perms(0720)); }},
                      Directory{"state directory of another user", false,
                                [](const fs::path &d) { ASSERT_EQ(::chown(d.c_str(), 65534, 65534), 0); }, true},
                      Directory{"world directory a link", true, [](const fs::path &d) {
                                    // The real directory is moved aside and keeps its owner and
                                    // permissions, and a link to it takes its name. Only the link
                                    // itself can be the reason for the refusal.
                                    fs::rename(d, d.string() + ".moved");
                                    fs::create_directory_symlink(d.string() + ".moved", d);
                                }}));

// The variables that name the state directory, as a process in the
// scratch directory sees them: a relative one is never taken from the
// working directory.
struct Naming {
    const char *variables; // {dir} is the scratch directory
    // Null selects the other branch of the test, so a case sets either this or the refusal and
    // leaves the other null.
    const char *used;      // the state directory shown, or nothing
    const char *refusal;   // else what standard error says
};

void PrintTo(const Naming &n, std::ostream *out) { *out << n.variables; }

class StateDirectoryNamed : public SharedState, public ::testing::WithParamInterface<Naming> {};

TEST_P(StateDirectoryNamed, FromTheRootOnly) {
    fs::create_directory(dir_ / "work");
    // Does not use environment(), which would set PQD_SIM_STATE. The variables that could name a
    // directory are removed first and the case's own are added after, so nothing inherited decides
    // the result.
    std::string line = "cd " + shellQuoted((dir_ / "work").string()) + " && env -u PQD_SIM_STATE -u XDG_STATE_HOME " +
                       "-u PQD_SIM_WORLD PQD_SIM_WIRE= " + expand(GetParam().variables) + " " +
                       shellQuoted(KRVADM_PATH) + " --json sim state";
    Outcome shown = runCommand(line);
    if (GetParam().used) {
        ASSERT_EQ(shown.exitCode, 0) << shown.err;
        EXPECT_EQ(nlohmann::json::parse(shown.out)["state_directory"], expand(GetParam().used));
    } else {
        EXPECT_NE(shown.exitCode, 0);
        EXPECT_NE(shown.err.find(GetParam().refusal), std::string::npos) << shown.err;
    }
    // Holds for the refused case as well: a relative name taken from the working directory would
    // have left something here.
    EXPECT_TRUE(fs::is_empty(dir_ / "work")) << "nothing made in the working directory";
}

// The relative names are treated differently: a relative XDG_STATE_HOME is passed over in favour
// of the directory below HOME, while a relative PQD_SIM_STATE is an error and falls back to
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Variables, StateDirectoryNamed,
    ::testing::Values(Naming{"XDG_STATE_HOME={dir}/xdg HOME={dir}/home", "{dir}/xdg/pqdsim", nullptr},
                      Naming{"XDG_STATE_HOME=xdg HOME={dir}/home", "{dir}/home/.local/state/pqdsim", nullptr},
                      Naming{"PQD_SIM_STATE=state", nullptr, "PQD_SIM_STATE names a relative directory (\"state\")"}));

TEST_F(SharedState, AStateFileOfAnotherOwnerIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give the state file to another user";
    ASSERT_EQ(run("probe rnid 0").exitCode, 0);
    // Only the file changes hands. The directories still belong to this user, so the refusal has
    // to come from the check of the file's owner.
    ASSERT_EQ(::chown(stateFile().c_str(), 65534, 65534), 0);
    Outcome list = run("krvadm --json list");
    EXPECT_EQ(list.exitCode, 1);
    EXPECT_EQ(list.out, "") << "no listing that would pass for a host without adapters";
    EXPECT_NE(list.err.find("written by another user (user id 65534)"), std::string::npos) << list.err;
}

} // namespace

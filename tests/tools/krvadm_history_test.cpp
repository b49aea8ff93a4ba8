// The event history krvadm keeps for each adapter: bounded, shared by
// processes that read together, a torn tail told from damage, and a
// damaged or foreign file refused and left as it is.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "host/event_history.h"
#include "support/krvadm.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using krvadm::EventHistory;
using krvadm::HistoryEntry;
using krvadm::HistoryWwn;
using korvan::test::Outcome;
using korvan::test::readText;
using korvan::test::writeText;

// openIn names the file after these eight bytes written in hex: 20 00 00 e0 8b 20 00 02 gives the
// 200000e08b200002 in kAdapterHistory. Change the two constants together, or file() points at a
// file that open() does not use.
constexpr HistoryWwn kNode = {0x20, 0, 0, 0xe0, 0x8b, 0x20, 0, 0x02};
// The node WWN of adapter 1 of the built-in world, and its history's name.
constexpr const char *kAdapterHistory = "events-200000e08b200002.history";

// The time doubles as the entry's identity, so a test can tell entries apart by timeMs alone. It
// is also stored as the counter value, which gives entries of different times different contents.
HistoryEntry entryAt(int64_t time, const std::string &kind = "link_down") {
    return {time, "test", {{kind, 0u, 0x010200u}}, {{0, "link_down", {{"link_failure_count", time}}}}};
}

// GoogleTest builds a new fixture for each test, so each test starts with a scratch directory of
// its own and no history in it.
class History : public ::testing::Test {
  protected:
    fs::path file() const { return dir_ / kAdapterHistory; }

    // A refusal comes back as an empty optional with the reason in `why`; the tests of damaged and
    // foreign files check both.
    std::optional<EventHistory> open(std::string &why) { return EventHistory::openIn(dir_.path(), kNode, why); }

    // Opens the history anew for each entry, as a separate krvadm run would, so what earlier
    // appends wrote is read back each time. A failed ASSERT leaves only this helper: the calling
    // test goes on.
    void append(int64_t time) {
        std::string why;
        auto h = open(why);
        ASSERT_TRUE(h) << why;
        ASSERT_TRUE(h->append(entryAt(time), why)) << why;
    }

    // Gives the times in the order the file holds them. A history that cannot be opened is
    // reported as a failure and read as empty, so the caller's comparison still runs.
    std::vector<int64_t> times() {
        std::string why;
        auto h = open(why);
        EXPECT_TRUE(h) << why;
        std::vector<int64_t> out;
        for (const auto &e : h ? h->entries() : std::vector<HistoryEntry>{})
            out.push_back(e.timeMs);
        return out;
    }

    korvan::test::ScratchDir dir_;
};

TEST_F(History, KeepsWhatIsAppendedAcrossOpensInOrder) {
    for (int64_t t = 1; t <= 3; ++t)
        append(t);
    EXPECT_EQ(times(), (std::vector<int64_t>{1, 2, 3}));
    // The mask 07777 takes in the set-id and sticky bits as well, so the mode must be exactly
    // 0600. AForeignFileIsRefused shows why it matters: a history open to others is refused at the
    // next open.
    struct stat st{};
    ASSERT_EQ(stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(History, TwoWritersAtOnceLoseAndDoubleNothing) {
    constexpr int kEach = 40;
    // The threads share no EventHistory object: each append opens its own, so the two writers meet
    // at the file as two processes would.
    auto writer = [this](int64_t first) {
        for (int64_t t = first; t < first + kEach; ++t)
            append(t);
    };
    // The ranges 0 to 39 and 1000 to 1039 do not overlap, so each time has one writer and a lost
    // or doubled entry shows in the comparison.
    std::thread a(writer, 0), b(writer, 1000);
    a.join();
    b.join();
    std::vector<int64_t> got = times();
    // How the writers interleave is up to the scheduler, so only the set of entries is compared,
    // not their order.
    std::sort(got.begin(), got.end());
    std::vector<int64_t> want;
    for (int64_t t = 0; t < kEach; ++t)
        want.push_back(t);
    for (int64_t t = 1000; t < 1000 + kEach; ++t)
        want.push_back(t);
    EXPECT_EQ(got, want);
}

TEST_F(History, StaysWithinItsBoundKeepingTheNewest) {
    // The appends run in this process, so the limit has to be in its environment before the first
    // of them. It is removed again afterwards so that later tests in the same process do not
    // inherit it.
    setenv("KRVADM_EVENT_HISTORY_BYTES", "4096", 1);
    for (int64_t t = 0; t < 60; ++t)
        append(t);
    unsetenv("KRVADM_EVENT_HISTORY_BYTES");
    EXPECT_LE(fs::file_size(file()), 4096u);
    std::vector<int64_t> got = times();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), 59);
    // A history that threw everything away on reaching its bound would still be small and end in
    // 59; this check rules that out.
    EXPECT_GT(got.size(), 5u);
    // With the last entry fixed at 59, steps of one mean that the kept entries are an unbroken
    // run. If 20 are left, they must be 40 to 59: only the oldest were dropped.
    for (std::size_t i = 1; i < got.size(); ++i)
        EXPECT_EQ(got[i], got[i - 1] + 1); // the newest, none skipped
}

// A writer killed mid-write leaves a frame cut short at the end: the
// entries before it stand, and the next append replaces it.
TEST_F(History, ATornTailIsDroppedAndTheNextAppendFollowsTheLastWholeFrame) {
    append(1);
    // The file with one whole frame, kept as the base for each cut and for the byte comparison at
    // the end.
    std::string whole = readText(file());
    std::string frame = krvadm::historyFrame(entryAt(2));
    // The cuts stop at three depths: 3 bytes end before byte 5, which the damage test alters as
    // the length; 16 bytes reach past byte 13, part of the header checksum; the last leaves out a
    // single byte of the frame.
    for (std::size_t cut : {std::size_t{3}, std::size_t{16}, frame.size() - 1}) {
        writeText(file(), whole + frame.substr(0, cut));
        EXPECT_EQ(times(), (std::vector<int64_t>{1})) << cut;
    }
    // The loop has left the longest cut in the file, a second frame lacking one byte, so this
    // append has a torn tail to replace.
    append(3);
    EXPECT_EQ(times(), (std::vector<int64_t>{1, 3}));
    // Comparing the bytes shows more than times() can: nothing of the torn frame remains between
    // the two entries, and the first frame was not rewritten.
    EXPECT_EQ(readText(file()), whole + krvadm::historyFrame(entryAt(3)));
}

// Damage anywhere but a cut end is refused, naming the file, and the file
// is left byte for byte; a larger length is damage, not a torn tail.
TEST_F(History, DamageIsRefusedAndLeftAsItIs) {
    struct Damage {
        const char *what;
        std::size_t at; // in the first of two frames
        char value;
    };
    // Each offset lies in a different part of the first frame. The message still has to name byte
    // 0, because it gives the start of the damaged frame and not the altered byte.
    const Damage kDamage[] = {{"the mark", 0, 'X'}, {"the length", 5, 0x7f}, {"the payload checksum", 9, 0x55},
                              {"the header checksum", 13, 0x55}, {"the payload", 20, '#'}};
    append(1);
    // The second, whole frame shows that the reader neither skips over the damage to later entries
    // nor takes it for a cut end.
    append(2);
    std::string good = readText(file());
    for (const Damage &d : kDamage) {
        std::string bad = good;
        bad[d.at] = d.value;
        writeText(file(), bad);
        std::string why;
        EXPECT_FALSE(open(why)) << d.what;
        EXPECT_NE(why.find(file().string() + " is damaged at byte 0"), std::string::npos) << d.what << ": " << why;
        EXPECT_NE(why.find("move the file away"), std::string::npos) << why;
        // A refused open must not repair, shorten or replace the file, since the user is told to
        // move it away.
        EXPECT_EQ(readText(file()), bad) << d.what;
    }
}

// What is not the user's own private regular file is never read.
TEST_F(History, AForeignFileIsRefused) {
    struct Foreign {
        const char *what;
        // Creates the unwanted thing at the path it is given. It is a std::function because two of
        // the makers capture `this` to reach dir_, which a plain function pointer cannot do.
        std::function<void(const fs::path &)> make;
        const char *message;
    };
    // Each case is meant to be refused for its own reason. The hard link, for example, leads to a
    // regular file of mode 0600, so only its link count of 2 is left to object to. A plain
    // blocking open of a FIFO would wait for a writer, so that case would hang if the kind were
    // not found out in another way.
    const Foreign kForeign[] = {
        {"open to others", [](const fs::path &f) { writeText(f, ""); chmod(f.c_str(), 0644); }, "open to other users"},
        {"a symbolic link", [this](const fs::path &f) { writeText(dir_ / "elsewhere", ""); fs::create_symlink(dir_ / "elsewhere", f); },
         "a symbolic link"},
        {"a FIFO", [](const fs::path &f) { mkfifo(f.c_str(), 0600); }, "not a regular file"},
        {"a directory", [](const fs::path &f) { fs::create_directory(f); }, "not a regular file"},
        {"a hard link", [this](const fs::path &f) { writeText(dir_ / "other", ""); chmod((dir_ / "other").c_str(), 0600); fs::create_hard_link(dir_ / "other", f); },
         "has 2 links"},
    };
    for (const Foreign &f : kForeign) {
        // The cases leave a file, a link, a FIFO or a directory behind, and the next maker needs
        // the name free. For a symbolic link, remove_all takes the link and not its target.
        fs::remove_all(file());
        f.make(file());
        std::string why;
        EXPECT_FALSE(open(why)) << f.what;
        EXPECT_NE(why.find(f.message), std::string::npos) << f.what << ": " << why;
    }
    // Giving a file to another user takes root's rights, so this part runs only for root.
    if (geteuid() == 0) { // another user's file
        fs::remove_all(file());
        writeText(file(), "");
        // The mode is made private first, so that the owner is the only thing left to refuse.
        chmod(file().c_str(), 0600);
        ASSERT_EQ(chown(file().c_str(), 65534, 65534), 0);
        std::string why;
        EXPECT_FALSE(open(why));
        EXPECT_NE(why.find("belongs to user 65534"), std::string::npos) << why;
    }
}

// The records of the krvadm processes this test starts.
fs::path stateDirectory() { return fs::path(std::getenv("KRVADM_STATE_DIR")); }
// The krvadm processes and historyEvents() must mean the same folder, so both start from
// KRVADM_STATE_DIR.
fs::path historyDirectory() { return stateDirectory() / "events"; }

// krvadm on the built-in world, its history in this test's directory.
class HistoryCommands : public ::testing::Test {
  protected:
    // Clears the kept histories as well as the simulated world, because an event left over in
    // either would be counted by the next test.
    void SetUp() override {
        fs::remove_all(stateDirectory());
        korvan::test::krvadm("sim reset", kWorld);
    }
    Outcome krvadm(const std::string &args) { return korvan::test::krvadm(args, kWorld); }
    fs::path file() const { return historyDirectory() / kAdapterHistory; }

    // Takes port 0 of adapter 1 down and up `times` times: two events each.
    void flap(int times) {
        // Only sim link commands run here, and none that reads events, so they pile up in the
        // adapter until a test reads them.
        std::string script;
        for (int i = 0; i < times; ++i)
            script += korvan::test::shellQuoted(KRVADM_PATH) + " sim link 1 0 down >/dev/null 2>&1; " +
                      korvan::test::shellQuoted(KRVADM_PATH) + " sim link 1 0 up >/dev/null 2>&1; ";
        korvan::test::runCommand(script, kWorld);
    }

    // Reads the file through EventHistory instead of running krvadm, since a krvadm read would
    // itself move events from the adapter into the history. An entry can hold several events; they
    // are flattened into one list in stored order.
    std::vector<nlohmann::json> historyEvents() {
        std::string why;
        auto h = EventHistory::openIn(historyDirectory(), kNode, why);
        EXPECT_TRUE(h) << why;
        std::vector<nlohmann::json> out;
        for (const auto &e : h ? h->entries() : std::vector<HistoryEntry>{})
            for (const auto &ev : e.events)
                out.push_back({{"event", ev.kind}, {"source", e.source}});
        return out;
    }

    // env -u drops a world file named in the caller's environment. The tests need the built-in
    // world, because adapter 1 and kNode belong to it.
    static constexpr const char *kWorld = "env -u PQD_SIM_WORLD PQD_SIM_WIRE=";
};

TEST_F(HistoryCommands, ASecondPortsStillShowsTheFirstOnesEvents) {
    ASSERT_EQ(krvadm("sim link 1 0 down").exitCode, 0);
    // The first run takes the event out of the adapter, so the second can know of it only from the
    // history.
    for (int run = 0; run < 2; ++run) {
        Outcome ports = krvadm("--json ports 1");
        ASSERT_EQ(ports.exitCode, 0) << ports.err;
        auto port = nlohmann::json::parse(ports.out)[0];
        EXPECT_EQ(port["recent_events"], nlohmann::json::array({"link_down"})) << run;
        EXPECT_TRUE(port["down_since"].is_string()) << run << port;
    }
    // An empty buffer proves that the second answer above did not come from the adapter.
    Outcome buffer = krvadm("--json event-buffer 1");
    ASSERT_EQ(buffer.exitCode, 0) << buffer.err;
    EXPECT_EQ(nlohmann::json::parse(buffer.out), nlohmann::json::array()) << "the adapter holds nothing now";
}

// A read that finds no new event and no counter moved adds nothing: the
// counters read now compare with those the history gives back.
TEST_F(HistoryCommands, AReadThatFindsNothingNewKeepsNothing) {
    ASSERT_EQ(krvadm("sim link 1 0 down --cause loss-of-sync").exitCode, 0);
    ASSERT_EQ(krvadm("ports 1").exitCode, 0);
    // Measured after the first read, which records the event and the counters it moved. From here
    // on an unchanged size means that no entry was added.
    const auto size = fs::file_size(file());
    for (int run = 0; run < 2; ++run)
        ASSERT_EQ(krvadm("ports 1").exitCode, 0);
    EXPECT_EQ(fs::file_size(file()), size);
}

TEST_F(HistoryCommands, TwoReadersAtOnceKeepEveryEventOnce) {
    constexpr int kFlaps = 10;
    flap(kFlaps);
    korvan::test::ScratchDir out;
    std::string one = korvan::test::shellQuoted(KRVADM_PATH) + " --json event-buffer 1 > ";
    // Both readers go to the background so that they compete for the same events. A plain `wait`
    // returns zero whatever they returned, so their success is judged by the two output files.
    std::string script = one + (out / "a").string() + " & " + one + (out / "b").string() + " & wait";
    // The script is a single argument of sh -c, which puts both background readers under the
    // environment that kWorld sets.
    Outcome both = korvan::test::runCommand("sh -c " + korvan::test::shellQuoted(script), kWorld);
    ASSERT_EQ(both.exitCode, 0) << both.err;
    std::size_t read = 0;
    for (const char *name : {"a", "b"})
        read += nlohmann::json::parse(readText(out / name)).size();
    // How the events are shared out is left open: 13 and 7 would do as well as 20 and 0. The sum
    // of 20 shows that none was given to both readers or to neither.
    EXPECT_EQ(read, 2u * kFlaps);
    auto events = historyEvents();
    ASSERT_EQ(events.size(), 2u * kFlaps);
    // Each flap is a down followed by an up, so even places hold link_down and odd ones link_up. A
    // swapped or repeated event would break the alternation.
    for (std::size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(events[i]["event"], i % 2 ? "link_up" : "link_down") << i; // in order, none twice
}

TEST_F(HistoryCommands, ADamagedHistoryIsRefusedAndTheBufferLeftUnread) {
    ASSERT_EQ(krvadm("sim link 1 0 down").exitCode, 0);
    ASSERT_EQ(krvadm("ports 1").exitCode, 0);
    std::string text = readText(file());
    // Flips one bit of byte 20, in the first frame's payload. Unlike writing a fixed value, this
    // changes the byte whatever it was.
    text[20] ^= 0x20;
    writeText(file(), text);
    // Puts a new event in the adapter after the damage is done. The commands below must fail
    // without taking it out, or it would be lost with no history to keep it in.
    ASSERT_EQ(krvadm("sim link 1 0 up").exitCode, 0);
    for (const char *command : {"ports 1", "show 1", "event-buffer 1"}) {
        Outcome run = krvadm(command);
        EXPECT_EQ(run.exitCode, 1) << command;
        EXPECT_NE(run.err.find("is damaged at byte 0"), std::string::npos) << command << ": " << run.err;
        EXPECT_EQ(readText(file()), text) << command;
    }
    // Follows the advice in the refusal to move the file away, after which a new history can
    // begin.
    fs::rename(file(), file().string() + ".damaged");
    Outcome buffer = krvadm("--json event-buffer 1");
    ASSERT_EQ(buffer.exitCode, 0) << buffer.err;
    // Exactly one event: link_down went away with the renamed file, and link_up is still in the
    // adapter after three refused commands.
    EXPECT_EQ(nlohmann::json::parse(buffer.out).size(), 1u) << "the link_up stayed in the adapter";
}

} // namespace

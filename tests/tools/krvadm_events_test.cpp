// krvadm events and krvadm sim link: a link change made by one process
// reaches the event listener of another.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <csignal>
#include <sstream>

#include "host/event_history.h"
#include "support/scratch.h"

#include "support/krvadm.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;

using korvan::test::BackgroundCommand;
using korvan::test::Outcome;
using korvan::test::expectRefused;
using korvan::test::RefusedLine;
using korvan::test::runCommand;
using korvan::test::shellQuoted;

// Checks that a link change made by one krvadm process reaches others that listen, and that a
// recorder keeps it in the event history. The fixture gives each test its own wire directory,
// which both the foreground and the background commands receive through environment(). A test
// starts a listener, waits for its "listening" line, changes links with sim link, then collects
// the output with finish(). Changing a link before that line appears could lose the event.
// Histories lie under KRVADM_STATE_DIR, outside the wire directory, so SetUp clears them.
class KrvadmEvents : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array and not a pointer to a literal, because mkdtemp overwrites the X
        // characters with the name it made.
        char pattern[] = "/tmp/krvadm-events-wire-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        wire_ = pattern;
        // Has to come after wire_ is set, since the member krvadm builds its environment from it.
        ASSERT_EQ(krvadm("sim reset").exitCode, 0);
        // Tests count history entries exactly, so those of an earlier test must go.
        // KRVADM_STATE_DIR must be set in the test's environment, as a path cannot be made from a
        // null pointer.
        fs::remove_all(fs::path(std::getenv("KRVADM_STATE_DIR")) / "events");
    }
    void TearDown() override { fs::remove_all(wire_); }

    // krvadm in the built-in world, on this test's own event wire.
    Outcome krvadm(const std::string &args) {
        // The qualified name is needed: inside the class, plain krvadm means this member and would
        // call itself.
        return korvan::test::krvadm(args, environment());
    }

    std::string environment() const {
        return "env -u PQD_SIM_WORLD PQD_SIM_WIRE=" + shellQuoted(wire_.string());
    }

    // Also holds the output files of the background commands, which TearDown removes with it.
    fs::path wire_;
};

TEST_F(KrvadmEvents, ALinkChangeFromOneProcessIsShownByAnother) {
    // --count 2 ends the listener once both changes have arrived; the timeout only bounds a run in
    // which one is missing.
    BackgroundCommand listener(shellQuoted(KRVADM_PATH) + " --json events Korvan-KV8200-2 --count 2 --timeout 30",
                               environment(), wire_ / "events.out");
    // Without this wait the link could change before anyone listens. On failure, finish() supplies
    // the listener's error output for the message.
    ASSERT_TRUE(listener.waitFor("listening for port events")) << listener.finish().err;
    Outcome down = krvadm("--json sim link 1 0 down");
    Outcome up = krvadm("sim link 1 0 up");
    Outcome events = listener.finish();

    ASSERT_EQ(down.exitCode, 0) << down.err;
    // The one process reached is the background listener.
    EXPECT_EQ(nlohmann::json::parse(down.out)["processes_reached"], 1);
    ASSERT_EQ(up.exitCode, 0) << up.err;

    ASSERT_EQ(events.exitCode, 0) << events.err;
    // The output is one JSON document per line and not an array, so it is parsed line by line.
    std::istringstream lines(events.out);
    std::vector<nlohmann::json> shown;
    for (std::string line; std::getline(lines, line);)
        shown.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(shown.size(), 2u) << events.out;
    // The two sim link runs follow one another, so the order of the events is fixed.
    EXPECT_EQ(shown[0]["event"], "port_offline");
    EXPECT_EQ(shown[1]["event"], "port_online");
    for (const auto &event : shown) {
        EXPECT_EQ(event["port_wwn"], "100000e08b200002");
        EXPECT_TRUE(event["time"].get<std::string>().ends_with("Z")) << event;
    }
    // The notice goes to standard error, which leaves standard output to the JSON lines.
    EXPECT_NE(events.err.find("listening for port events on Korvan-KV8200-2"), std::string::npos) << events.err;
}

TEST_F(KrvadmEvents, ALinkChangeNobodyHearsSaysSo) {
    Outcome run = krvadm("--json sim link 1 0 down");
    // A change that reaches nobody is still a success; the count of 0 and a note on standard error
    // tell the user.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out)["processes_reached"], 0);
    EXPECT_NE(run.err.find("no process listens"), std::string::npos) << run.err;
}

TEST_F(KrvadmEvents, TooFewEventsBeforeTheTimeoutIsAFailure) {
    // The timeout takes fractions of a second, which keeps this run short.
    Outcome run = krvadm("events 1 --count 1 --timeout 0.05");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("0 of 1 port events before the timeout"), std::string::npos) << run.err;
}

// Parses each line as a document of its own. A blank line or stray text makes the parse throw and
// so fails the test.
std::vector<nlohmann::json> jsonLines(const std::string &text) {
    std::istringstream lines(text);
    std::vector<nlohmann::json> out;
    for (std::string line; std::getline(lines, line);)
        out.push_back(nlohmann::json::parse(line));
    return out;
}

// The events adapter 1's history holds, each with what recorded it.
std::vector<std::pair<std::string, std::string>> historyOfAdapter1() {
    // Adapter 1's node WWN, 20:00:00:e0:8b:20:00:02. It selects whose history is opened, so it
    // must change if the built-in adapter does.
    constexpr krvadm::HistoryWwn kNode = {0x20, 0, 0, 0xe0, 0x8b, 0x20, 0, 0x02};
    std::string why;
    auto h = krvadm::EventHistory::openIn(fs::path(std::getenv("KRVADM_STATE_DIR")) / "events", kNode, why);
    EXPECT_TRUE(h) << why;
    std::vector<std::pair<std::string, std::string>> out;
    // A history that did not open has already failed the test above but does not end this
    // function, so an empty list takes its place and nothing is dereferenced.
    for (const auto &e : h ? h->entries() : std::vector<krvadm::HistoryEntry>{}) {
        // One entry can hold several events, and each is paired with the source of its entry.
        for (const auto &ev : e.events)
            out.emplace_back(ev.kind, e.source);
        if (!e.events.empty()) {
            // The test for an empty port list comes first, so ports[0] is read only when it
            // exists.
            EXPECT_FALSE(e.ports.empty() || e.ports[0].counters.empty()) << "the counters of the moment";
        }
    }
    return out;
}

TEST_F(KrvadmEvents, EveryAdapterIsHeardAndEachLineNamesTheAdapterAndThePort) {
    BackgroundCommand listener(shellQuoted(KRVADM_PATH) + " --json events --count 2 --timeout 30", environment(),
                               wire_ / "events.out");
    // Waits for the line of the adapter with index 3, the last built-in one, before changing links
    // on adapters 2 and 1.
    ASSERT_TRUE(listener.waitFor("listening for port events on Korvan-KV9402-4")) << listener.finish().err;
    ASSERT_EQ(krvadm("sim link 2 1 up").exitCode, 0); // down in the built-in world
    ASSERT_EQ(krvadm("sim link 1 0 down").exitCode, 0);
    Outcome events = listener.finish();
    ASSERT_EQ(events.exitCode, 0) << events.err << events.out;
    auto shown = jsonLines(events.out);
    ASSERT_EQ(shown.size(), 2u) << events.out;
    EXPECT_EQ(shown[0]["adapter"], 2);
    EXPECT_EQ(shown[0]["adapter_name"], "Korvan-KV9402-3");
    EXPECT_EQ(shown[0]["port"], 1);
    EXPECT_EQ(shown[1]["adapter"], 1);
    EXPECT_EQ(shown[1]["port"], 0);
    // Adapter 0 is merely noted when all are listened to, whereas naming it in "events 0" is
    // refused with exit 1.
    EXPECT_NE(events.err.find("adapter 0 does not report port events"), std::string::npos) << events.err;
}

// The recorder keeps every change of a flapping link, with the counters,
// and ports then counts the flaps.
TEST_F(KrvadmEvents, TheRecorderKeepsEveryFlapOfALink) {
    // A flap is one down and one up, so four flaps make eight events, the count given to the
    // recorder.
    constexpr int kFlaps = 4;
    BackgroundCommand recorder(shellQuoted(KRVADM_PATH) + " --json events 1 --follow --count " +
                                   std::to_string(2 * kFlaps) + " --timeout 30",
                               environment(), wire_ / "events.out");
    ASSERT_TRUE(recorder.waitFor("listening for port events")) << recorder.finish().err;
    for (int i = 0; i < kFlaps; ++i) {
        ASSERT_EQ(krvadm("sim link 1 0 down --cause loss-of-signal").exitCode, 0);
        ASSERT_EQ(krvadm("sim link 1 0 up").exitCode, 0);
    }
    Outcome run = recorder.finish();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(jsonLines(run.out).size(), 2u * kFlaps);
    auto kept = historyOfAdapter1();
    ASSERT_EQ(kept.size(), 2u * kFlaps);
    // Even positions must be the down half of a flap and odd ones the up half, which also catches
    // a lost or swapped event.
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].first, i % 2 ? "link_up" : "link_down") << i;
        EXPECT_EQ(kept[i].second, "events --follow") << i;
    }
    Outcome ports = krvadm("--json ports 1");
    ASSERT_EQ(ports.exitCode, 0) << ports.err;
    // A down and up pair counts as one flap: eight events, four flaps.
    EXPECT_EQ(nlohmann::json::parse(ports.out)[0]["flaps_last_hour"], kFlaps);
}

// A recorder killed, and started again after a change: what the adapter
// held meanwhile is kept by the new one.
TEST_F(KrvadmEvents, ARestartedRecorderLosesNothingTheAdapterHeld) {
    korvan::test::ScratchDir dir;
    fs::path pid = dir / "pid";
    // $! is the process id of krvadm itself, so the later kill hits the recorder and not the shell
    // around it. The wait keeps the shell alive until the recorder ends.
    std::string script =
        shellQuoted(KRVADM_PATH) + " events --follow --timeout 30 & echo $! > " + shellQuoted(pid.string()) + "; wait";
    BackgroundCommand first("sh -c " + shellQuoted(script), environment(), wire_ / "first.out");
    ASSERT_TRUE(first.waitFor("listening for port events on Korvan-KV9402-4")) << first.finish().err;
    ASSERT_EQ(krvadm("sim link 1 0 down --cause offline").exitCode, 0);
    // SIGKILL cannot be caught, so the recorder gets no chance to save anything on its way out.
    kill(std::stoi(korvan::test::readText(pid)), SIGKILL);
    first.finish();
    ASSERT_EQ(krvadm("sim link 1 0 up").exitCode, 0); // nobody listens
    Outcome second = krvadm("events --follow --timeout 0.2");
    // Running into the timeout is a normal end when no --count asks for a number of events.
    EXPECT_EQ(second.exitCode, 0) << second.err;
    auto kept = historyOfAdapter1();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back(), (std::pair<std::string, std::string>{"link_up", "events --follow"}));
    // Exactly one link_up: the new recorder must neither miss the change nor keep it twice. The
    // link_down before the kill is not checked.
    EXPECT_EQ(std::count(kept.begin(), kept.end(), std::pair<std::string, std::string>{"link_up", "events --follow"}),
              1);
}

// systemd's own check of the recorder's unit; the unit's krvadm (found on
// the search path where it is installed) stands here for the one built.
TEST(KrvadmEventsUnit, PassesSystemdAnalyzeVerify) {
    // A machine without systemd skips the test instead of failing it.
    if (runCommand("command -v systemd-analyze").exitCode != 0)
        GTEST_SKIP() << "systemd-analyze is not installed (Debian package systemd)";
    korvan::test::ScratchDir dir;
    fs::path unit = fs::path(KORVAN_SOURCE_DIR) / "packaging" / "systemd" / "krvadm-events.service";
    std::string text = korvan::test::readText(unit);
    // The newlines on both sides pin the complete line, so the replacement below is sure to find
    // its text.
    ASSERT_NE(text.find("\nExecStart=krvadm events --follow\n"), std::string::npos) << text;
    // 16 is the length of "ExecStart=krvadm"; the arguments after it stay as the unit has them.
    text.replace(text.find("ExecStart=krvadm"), 16, std::string("ExecStart=") + KRVADM_PATH);
    korvan::test::writeText(dir / "krvadm-events.service", text);
    Outcome run = runCommand("systemd-analyze verify --man=no " + shellQuoted((dir / "krvadm-events.service").string()));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // Warnings count too: systemd-analyze must print nothing on standard error.
    EXPECT_EQ(run.err, "");
}

// Takes the parameter through WithParamInterface because KrvadmEvents already derives from
// testing::Test; TestWithParam would bring in a second copy of that base.
class KrvadmEventsRefuses : public KrvadmEvents, public ::testing::WithParamInterface<RefusedLine> {};

TEST_P(KrvadmEventsRefuses, WithAMessageOnStandardError) {
    Outcome run = krvadm(GetParam().args);
    expectRefused(run, GetParam());
}

// A missing adapter or port, or a driver that is too old, gives exit 1; an option or word that
// cannot be accepted gives exit 2.
INSTANTIATE_TEST_SUITE_P(
    Lines, KrvadmEventsRefuses,
    ::testing::Values(RefusedLine{"events 0 --timeout 5", 1, "a driver of generation 8 or later is needed"},
                      RefusedLine{"events 9", 1, "no adapter 9"},
                      RefusedLine{"events 1 --count 0", 2, "--count"},
                      RefusedLine{"events 1 --timeout -1", 2, "--timeout"},
                      RefusedLine{"sim link 1 5 down", 1, "no adapter 1 port 5"},
                      RefusedLine{"sim link 7 0 down", 1, "no adapter 7"},
                      RefusedLine{"sim link 1 0 sideways", 2, "sideways"},
                      RefusedLine{"sim link 1", 2, "PORT"}));

} // namespace

// krvadm events and krvadm sim link: a link change made by one process
// reaches the event listener of another.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <sstream>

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

// Each test has an event wire of its own in a new directory, so a link change reaches just the
// processes started with that directory, and the counts of processes reached hold when tests run
// side by side.
class KrvadmEvents : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the name it chose over the X's, so this has to be an array that can be
        // written.
        char pattern[] = "/tmp/krvadm-events-wire-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        wire_ = pattern;
    }
    void TearDown() override { fs::remove_all(wire_); }

    // krvadm in the built-in world, on this test's own event wire.
    Outcome krvadm(const std::string &args) {
        return korvan::test::krvadm(args, environment());
    }

    // Unsets PQD_SIM_WORLD, so a world file named in the caller's environment cannot replace the
    // built-in adapters the tests count on.
    std::string environment() const {
        return "env -u PQD_SIM_WORLD PQD_SIM_WIRE=" + shellQuoted(wire_.string());
    }

    fs::path wire_;
};

TEST_F(KrvadmEvents, ALinkChangeFromOneProcessIsShownByAnother) {
    BackgroundCommand listener(shellQuoted(KRVADM_PATH) + " --json events Korvan-KV8200-2 --count 2 --timeout 30",
                               environment(), wire_ / "events.out");
    // The link must not change until the listener has said it is listening; an event sent earlier
    // would reach nobody and the count of 2 would not be met.
    ASSERT_TRUE(listener.waitFor("listening for port events")) << listener.finish().err;
    Outcome down = krvadm("--json sim link 1 0 down");
    Outcome up = krvadm("sim link 1 0 up");
    // The listener ends by itself after two events, or after 30 seconds if they do not come.
    Outcome events = listener.finish();

    ASSERT_EQ(down.exitCode, 0) << down.err;
    EXPECT_EQ(nlohmann::json::parse(down.out)["processes_reached"], 1);
    ASSERT_EQ(up.exitCode, 0) << up.err;

    ASSERT_EQ(events.exitCode, 0) << events.err;
    std::istringstream lines(events.out);
    std::vector<nlohmann::json> shown;
    // Events come as one JSON object a line, not as one array.
    for (std::string line; std::getline(lines, line);)
        shown.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(shown.size(), 2u) << events.out;
    EXPECT_EQ(shown[0]["event"], "port_offline");
    EXPECT_EQ(shown[1]["event"], "port_online");
    for (const auto &event : shown) {
        EXPECT_EQ(event["port_wwn"], "100000e08b200002");
        EXPECT_TRUE(event["time"].get<std::string>().ends_with("Z")) << event;
    }
    EXPECT_NE(events.err.find("listening for port events on Korvan-KV8200-2"), std::string::npos) << events.err;
}

// Changing a link that nobody watches is still a success: exit code 0, a count of 0 and a note on
// standard error.
TEST_F(KrvadmEvents, ALinkChangeNobodyHearsSaysSo) {
    Outcome run = krvadm("--json sim link 1 0 down");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out)["processes_reached"], 0);
    EXPECT_NE(run.err.find("no process listens"), std::string::npos) << run.err;
}

// No link changes here, so the wait of 0.05 seconds has to run out; the message counts what came
// against what was asked.
TEST_F(KrvadmEvents, TooFewEventsBeforeTheTimeoutIsAFailure) {
    Outcome run = krvadm("events 1 --count 1 --timeout 0.05");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("0 of 1 port events before the timeout"), std::string::npos) << run.err;
}

class KrvadmEventsRefuses : public KrvadmEvents, public ::testing::WithParamInterface<RefusedLine> {};

TEST_P(KrvadmEventsRefuses, WithAMessageOnStandardError) {
    Outcome run = krvadm(GetParam().args);
    expectRefused(run, GetParam());
}

// Adapter 0 has the older driver, which cannot report events, so the tests above listen on adapter
// 1.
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

// Since when and why a link is down, end to end: the simulator takes a link
// down by a cause, moving the counters as the hardware does, and ports and
// show read the cause from the counters that moved.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/krvadm.h"

namespace {

using korvan::test::Outcome;
using Json = nlohmann::json;

constexpr const char *kWorld = "env -u PQD_SIM_WORLD PQD_SIM_WIRE=";

Outcome krvadm(const std::string &args) { return korvan::test::krvadm(args, kWorld); }

// Returns port 0 of the adapter: ports prints an array of ports, while show prints an object with
// the ports under links. The choice rests on how `command` begins, so --json is added here and
// must not be passed in.
Json portZero(const std::string &command) {
    Outcome run = krvadm("--json " + command);
    EXPECT_EQ(run.exitCode, 0) << command << ": " << run.err;
    Json all = Json::parse(run.out, nullptr, false);
    return command.starts_with("show") ? all["links"][0] : all[0];
}

struct CauseCase {
    // Empty means that the link is taken down without a --cause.
    const char *cause;          // --cause
    const char *likely;         // likely_cause
    // The order does not matter, because the test sorts both sides.
    std::vector<const char *> moved; // cause_evidence's keys
};

class LinkCauses : public ::testing::TestWithParam<CauseCase> {
  protected:
    // Each case starts from a reset world, so a link left down by the case before does not carry
    // over. If the reset fails, GoogleTest skips the test body.
    void SetUp() override { ASSERT_EQ(krvadm("sim reset").exitCode, 0); }
};

TEST_P(LinkCauses, PortsAndShowTellTheCauseAndSinceWhen) {
    const CauseCase &c = GetParam();
    portZero("ports 1"); // the counters before, in the history
    std::string down = "sim link 1 0 down";
    if (*c.cause)
        down += std::string(" --cause ") + c.cause;
    ASSERT_EQ(krvadm(down).exitCode, 0);
    // The first ports takes in the new event and the moved counters. The show and the second ports
    // find nothing new, so they must reach the same cause from the history.
    for (const char *command : {"ports 1", "show 1", "ports 1"}) {
        Json port = portZero(command);
        EXPECT_NE(port["port_state"], "online") << command;
        EXPECT_EQ(port["likely_cause"], c.likely) << command << ": " << port;
        // Only the names of the counters are compared, not by how much each moved.
        std::vector<std::string> moved;
        for (const auto &[key, by] : port["cause_evidence"].items())
            moved.push_back(key);
        std::sort(moved.begin(), moved.end());
        std::vector<std::string> want(c.moved.begin(), c.moved.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(moved, want) << command;
        EXPECT_TRUE(port["down_since"].is_string() && port["down_since"].get<std::string>().ends_with("Z"))
            << command << ": " << port;
        // Flap counts belong to a port that is online;
        // AnOnlinePortCountsItsFlapsOfTheLastHourAndDay covers them.
        EXPECT_FALSE(port.contains("flaps_last_hour")) << command;
    }
}

// Several counters move at once, so the cause is not read from one alone. A lost signal also moves
// loss_of_sync_count, yet must be told as loss_of_signal. A reset, an offline and a down with no
// cause given all read as offline, each with evidence of its own.
INSTANTIATE_TEST_SUITE_P(
    Causes, LinkCauses,
    ::testing::Values(
        CauseCase{"loss-of-signal", "loss_of_signal", {"link_failure_count", "loss_of_sync_count", "loss_of_signal_count"}},
        CauseCase{"loss-of-sync", "loss_of_sync",
                  {"link_failure_count", "loss_of_sync_count", "invalid_tx_word_count", "invalid_crc_count"}},
        CauseCase{"offline", "offline", {"nos_count", "link_failure_count"}},
        CauseCase{"reset", "offline", {"primitive_seq_protocol_err_count"}},
        CauseCase{"unknown", "unknown", {}},
        CauseCase{"", "offline", {"link_failure_count"}}),
    [](const auto &info) {
        // GoogleTest takes only letters, digits and underscores in these names, and no empty one:
        // loss-of-signal becomes loss_of_signal, and the empty cause becomes none_given.
        std::string name = *info.param.cause ? info.param.cause : "none_given";
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST(LinkFlaps, AnOnlinePortCountsItsFlapsOfTheLastHourAndDay) {
    ASSERT_EQ(krvadm("sim reset").exitCode, 0);
    // Three rounds of down and up make six events, with no read between them, so the single ports
    // below has to count all three flaps from one batch.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(krvadm("sim link 1 0 down --cause loss-of-sync").exitCode, 0);
        ASSERT_EQ(krvadm("sim link 1 0 up").exitCode, 0);
    }
    Json port = portZero("ports 1");
    EXPECT_EQ(port["port_state"], "online");
    // The flaps have only just happened, so the hour and the day hold the same three.
    EXPECT_EQ(port["flaps_last_hour"], 3) << port;
    EXPECT_EQ(port["flaps_last_day"], 3) << port;
    EXPECT_FALSE(port.contains("likely_cause"));
}

TEST(LinkCauseLine, IsRefusedWhereItMeansNothing) {
    // The first field is the command line, left empty because the command has already been run.
    // Exit code 2 marks a line that is itself wrong.
    korvan::test::expectRefused(krvadm("sim link 1 0 down --cause cosmic-ray"), {"", 2, "cosmic-ray"});
    korvan::test::expectRefused(krvadm("sim link 1 0 up --cause offline"), {"", 2, "--cause is for a link going down"});
}

} // namespace

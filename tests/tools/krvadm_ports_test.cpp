// krvadm ports, discovered and stats on the built-in simulated adapters,
// with the device tree laid out by krvadm sim tree.
#include <gtest/gtest.h>

#include <regex>

#include <nlohmann/json.hpp>

#include "support/file_tree.h"
#include "support/krvadm.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

using korvan::test::FileTree;
using korvan::test::Outcome;
using korvan::test::krvadm;
using korvan::test::expectRefused;
using korvan::test::RefusedLine;
using korvan::test::runCommand;
using korvan::test::shellQuoted;

// Runs krvadm as a command against simulated adapters and checks its exit code, its JSON and some
// of its text for people. JSON runs pass through jsonOf, which records a failed exit code with the
// run's error text and still hands the parsed output on, so the caller's own checks follow. The
// second argument of krvadm carries the environment of a run and decides which world and which
// device tree it sees.
nlohmann::json jsonOf(const Outcome &run) {
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // With exceptions turned off, output that is not JSON comes back as a discarded value instead
    // of throwing.
    return nlohmann::json::parse(run.out, nullptr, false);
}

TEST(KrvadmPorts, ShowOsDeviceAndSymbolicNamesWithTheTree) {
    FileTree tree;
    std::string root = "KORVAN_ROOT=" + shellQuoted(tree.root().string());
    // The tree has to exist before the runs below, which find it through KORVAN_ROOT.
    ASSERT_EQ(krvadm("sim tree " + shellQuoted(tree.root().string())).exitCode, 0);
    auto old = jsonOf(krvadm("ports 0 --json", root));
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old[0]["os_device_name"], "/proc/scsi/ravn/3");
    EXPECT_EQ(old[0]["port_symbolic_name"], "KV4100 port 0 on host-a");
    EXPECT_EQ(old[0]["port_wwn"], "100000e08b100001");
    EXPECT_EQ(old[0]["port_state"], "online");
    // An adapter is accepted by name as well as by number; this one gives one row for each of its
    // two ports.
    auto dual = jsonOf(krvadm("ports Korvan-KV9402-3 --json", root));
    ASSERT_EQ(dual.size(), 2u);
    EXPECT_EQ(dual[0]["os_device_name"], "/sys/class/scsi_host/host5");
    EXPECT_EQ(dual[1]["port_state"], "link_down");
    // A missing name is null in the JSON, so scripts can tell it from an empty string.
    EXPECT_TRUE(dual[1]["port_symbolic_name"].is_null()); // none registered
}

// A port of several FC-4 types, across the words of the type map, shown by
// value for scripts and for people.
TEST(KrvadmPorts, ShowEveryFc4TypeOfAPort) {
    // The extra braces around the adapter and around its port make one-element arrays; a list made
    // only of pairs that start with a string becomes an object. Types 31 and 32 lie on either side
    // of a 32-bit boundary, and 255 is the highest a byte can hold.
    nlohmann::json world = {{"adapters",
                             {{{"model", "KV"},
                               {"node_wwn", "20:00:00:e0:8b:00:00:01"},
                               {"driver_version", "8.0.16"},
                               {"pci_id", "0xF9001AC7"},
                               {"ports",
                                {{{"port_wwn", "10:00:00:e0:8b:00:00:01"},
                                  {"supported_fc4_types", {1, 5, 8, 31, 32, 255}},
                                  {"active_fc4_types", {8, 5}}}}}}}}};
    korvan::test::ScratchDir dir;
    korvan::test::writeText(dir / "world.json", world.dump());
    std::string env = "PQD_SIM_WORLD=" + shellQuoted((dir / "world.json").string());
    auto ports = jsonOf(krvadm("ports 0 --json", env));
    ASSERT_EQ(ports.size(), 1u);
    // The parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(ports[0]["supported_fc4_types"],
              (nlohmann::json{"type_1", "type_5", "fcp", "type_31", "type_32", "type_255"}));
    // The world lists 8 before 5, yet the output goes by rising value: type_5, then 8 as fcp.
    EXPECT_EQ(ports[0]["active_fc4_types"], (nlohmann::json{"type_5", "fcp"}));
    Outcome human = krvadm("ports 0", env);
    // The newlines at both ends make the whole line match, so one type too many fails; the spaces
    // before the list may be of any number.
    EXPECT_TRUE(std::regex_search(human.out, std::regex("\nSupported FC-4 types: +type_1, type_5, fcp, type_31, "
                                                        "type_32, type_255\n")))
        << human.out;
    EXPECT_TRUE(std::regex_search(human.out, std::regex("\nActive FC-4 types: +type_5, fcp\n"))) << human.out;
}

TEST(KrvadmPorts, DiscoveredListsEveryPortOrTheOneGiven) {
    auto all = jsonOf(krvadm("discovered 1 --json"));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1]["port_symbolic_name"], "TAPE-LIB drive 1");
    // Compared as a number, 67072, so an ID written as a hex string would fail here.
    EXPECT_EQ(all[1]["port_fc_id"], 0x010600);
    // A port that is down gives an empty list and exit code 0, not a refusal.
    auto one = jsonOf(krvadm("discovered 2 1 --json"));
    EXPECT_EQ(one.size(), 0u) << "port 1 of adapter 2 is down";
}

TEST(KrvadmPorts, StatsShowTheCountersByPort) {
    auto stats = jsonOf(krvadm("stats 0 --json"));
    ASSERT_EQ(stats.size(), 1u);
    // Only lower bounds for the frames and the seconds, so larger values pass too; 86400 seconds
    // are one day. Reading a null as int64_t throws, which fails the test.
    EXPECT_GE(stats[0]["tx_frames"].get<int64_t>(), 1843200);
    EXPECT_EQ(stats[0]["link_failure_count"], 1);
    EXPECT_GE(stats[0]["seconds_since_last_reset"].get<int64_t>(), 86400);
    // The port that is down still has counters to show.
    Outcome human = krvadm("stats 2 1");
    ASSERT_EQ(human.exitCode, 0) << human.err;
    EXPECT_NE(human.out.find("Frames sent:"), std::string::npos) << human.out;
}

class KrvadmPortRefusals : public ::testing::TestWithParam<RefusedLine> {};

TEST_P(KrvadmPortRefusals, SayWhyOnStandardError) {
    Outcome run = krvadm(GetParam().args);
    expectRefused(run, GetParam());
}

// The number is 1 where the line is well formed but names an adapter or port that does not exist,
// and 2 where the line itself is wrong: an argument left out, a PORT that is no number, or a state
// spelled linkdown instead of link_down.
INSTANTIATE_TEST_SUITE_P(Lines, KrvadmPortRefusals,
                         ::testing::Values(RefusedLine{"ports 7", 1, "no adapter 7"},
                                           RefusedLine{"stats 0 1", 1, "adapter 0 has no port 1"},
                                           RefusedLine{"discovered 3 4", 1, "adapter 3 has no port 4"},
                                           RefusedLine{"stats 0 x", 2, "PORT"},
                                           RefusedLine{"sim tree", 2, "ROOT"},
                                           RefusedLine{"ports --state linkdown", 2, "--state"},
                                           RefusedLine{"ports --adapter 9", 1, "no adapter 9"}));

} // namespace

namespace {

// Clears both variables for the run, since the exact rows and counts below hold only for the
// built-in world.
constexpr const char *kBuiltInWorld = "env -u PQD_SIM_WORLD -u KORVAN_ROOT";

// Without an adapter: every port of every adapter on one line, and what a
// port that is not online says of its link is unknown.
TEST(KrvadmPortTable, ListsEveryPortOfEveryAdapter) {
    auto ports = jsonOf(krvadm("--json ports", kBuiltInWorld));
    ASSERT_EQ(ports.size(), 5u) << ports.dump(1);
    const auto &first = ports[0];
    EXPECT_EQ(first["adapter"], "Korvan-KV4100-1");
    EXPECT_EQ(first["port_wwn"], "100000e08b100001");
    EXPECT_EQ(first["speed"], "4g");
    EXPECT_EQ(first["link_errors"], 5) << "link failures 1, losses of sync 3, invalid CRCs 1";
    const auto &array = ports[1];
    EXPECT_EQ(array["targets"], 2) << "the array and the tape drive";
    EXPECT_EQ(array["luns"], 4);
    EXPECT_EQ(array["fabric_name"], "100000051eaa0001");
    // Rows go by adapter, then port: adapters 0 and 1 have one port each, so row 3 is the second
    // port of adapter 2.
    const auto &down = ports[3];
    EXPECT_EQ(down["adapter"], "Korvan-KV9402-3");
    EXPECT_EQ(down["port"], 1);
    EXPECT_EQ(down["port_state"], "link_down");
    EXPECT_EQ(down["speed"], "unknown");
    EXPECT_TRUE(down["port_fc_id"].is_null()) << down.dump();
    EXPECT_TRUE(down["fabric_name"].is_null()) << down.dump();
    auto one = jsonOf(krvadm("--json ports 3", kBuiltInWorld));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0]["speed"], "unknown") << "offline, whatever speed it last had";
    EXPECT_TRUE(one[0]["fabric_name"].is_null());
    EXPECT_TRUE(one[0]["port_fc_id"].is_null());
}

struct PortFilterCase {
    std::string args;
    std::size_t rows;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PortFilterCase; failures then show the arguments.
void PrintTo(const PortFilterCase &c, std::ostream *out) { *out << c.args; }

class KrvadmPortFilters : public ::testing::TestWithParam<PortFilterCase> {};

TEST_P(KrvadmPortFilters, KeepOnlyThePortsAskedFor) {
    auto rows = jsonOf(krvadm("--json ports " + GetParam().args, kBuiltInWorld));
    EXPECT_EQ(rows.size(), GetParam().rows) << rows.dump(1);
}

// Repeating an option widens the choice, while different options narrow it: link_down and offline
// give 1 + 1 = 2 rows, but adapter 2 with online keeps 1 of its 2. A valid state that no port is
// in gives an empty array and exit code 0.
INSTANTIATE_TEST_SUITE_P(Lines, KrvadmPortFilters,
                         ::testing::Values(PortFilterCase{"--state online", 3},
                                           PortFilterCase{"--state link_down --state offline", 2},
                                           PortFilterCase{"--adapter 2", 2}, PortFilterCase{"--adapter 2 --state online", 1},
                                           PortFilterCase{"--adapter Korvan-KV4100-1 --adapter 3", 2},
                                           PortFilterCase{"--state loopback", 0}));

} // namespace

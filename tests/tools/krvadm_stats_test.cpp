// krvadm stats of every adapter, --watch and --reset, and the link errors
// and events that ports and show add, on the built-in world and on a world
// file of many adapters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/krvadm.h"
#include "support/process.h"
#include "support/scale_worlds.h"
#include "support/scratch.h"

namespace {

using korvan::test::expectRefused;
using korvan::test::krvadm;
using korvan::test::manyAdaptersWorld;
using korvan::test::Outcome;
using korvan::test::RefusedLine;
using korvan::test::runCommand;
using korvan::test::ScratchDir;
using korvan::test::shellQuoted;
using korvan::test::writeText;

// Goes before the command as its environment. Unsetting both variables keeps a world or file root
// set in the caller's shell from replacing the built-in one, on which the expected names and
// counts depend.
constexpr const char *kBuiltIn = "env -u PQD_SIM_WORLD -u KORVAN_ROOT";
// The ports of all built-in adapters together, including the one whose link is down. The watch
// tests multiply it by the samples, so a port added to that world changes their line counts too.
constexpr std::size_t kBuiltInPorts = 5;

// Takes a finished run, so that each caller chooses the environment. Standard error is not
// checked, just shown when the exit status is wrong; output that is not JSON gives a discarded
// value and no exception.
nlohmann::json jsonOf(const Outcome &run) {
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return nlohmann::json::parse(run.out, nullptr, false);
}

TEST(KrvadmStats, WithoutAnAdapterShowsEveryPortOfEveryAdapter) {
    auto all = jsonOf(krvadm("--json stats", kBuiltIn));
    ASSERT_EQ(all.size(), kBuiltInPorts);
    EXPECT_EQ(all[0]["adapter"], "Korvan-KV4100-1");
    // Rows go adapter by adapter and port by port. Row 3 is the second port of a dual-port
    // adapter, so it shows that ports after the first get rows of their own.
    EXPECT_EQ(all[3]["adapter"], "Korvan-KV9402-3");
    EXPECT_EQ(all[3]["port"], 1);
    EXPECT_EQ(all[0]["link_failure_count"], 1);
}

TEST(KrvadmStatsWatch, PrintsOneLinePerPortPerSampleWhenNotOnATerminal) {
    Outcome run = krvadm("stats --watch --interval 0.1 --count 3", kBuiltIn);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // One header and five rows in each of three samples: 16 lines.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1 + 3 * kBuiltInPorts) << run.out;
    EXPECT_EQ(run.out.rfind("Time", 0), 0u) << "the header comes first";
    // In a pipe a heading is one word too, and comes once.
    std::size_t header = run.out.find("Rx/s");
    // Finds the heading inside the first line. If it were missing, find would return npos, which
    // is not less than any position, and the check would fail.
    EXPECT_LT(header, run.out.find('\n'));
    EXPECT_EQ(run.out.find("Rx/s", header + 1), std::string::npos) << "the header comes once";
    EXPECT_EQ(run.out.find('\033'), std::string::npos) << "no terminal control when not on a terminal";
}

// The seconds since midnight of a time stamp 2027-01-03T10:27:23.137Z.
double secondsOfDay(const std::string &stamp) {
    int h = 0, m = 0;
    double s = 0;
    // Skips the eleven characters of the date and its T, so the stamp must be at least that long.
    // 10:27:23.137 then gives 36000 + 1620 + 23.137 = 37643.137. The count of 3 covers the three
    // numbers; it does not tell whether the Z followed.
    EXPECT_EQ(std::sscanf(stamp.c_str() + 11, "%d:%d:%lfZ", &h, &m, &s), 3) << stamp;
    return h * 3600.0 + m * 60.0 + s;
}

// Reads the output line by line, since each sample is a JSON document of its own and the whole is
// not one. Samples are numbered from 1, the loop from 0.
TEST(KrvadmStatsWatch, PrintsOneJsonObjectPerSample) {
    Outcome run = krvadm("--json stats 0 --watch --interval 0.1 --count 2", kBuiltIn);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::istringstream lines(run.out);
    std::size_t i = 0;
    double previous = 0;
    for (std::string line; std::getline(lines, line); ++i) {
        auto sample = nlohmann::json::parse(line);
        EXPECT_EQ(sample["sample"], i + 1);
        // The interval asked for is 0.1 seconds; the bound leaves ten milliseconds for rounding
        // and timer differences.
        EXPECT_GE(sample["interval_seconds"].get<double>(), 0.09);
        // Never back to back: each sample's time an interval after the one before.
        double at = secondsOfDay(sample["time"].get<std::string>());
        // The first sample has none before it, and previous is still its starting 0.
        if (i > 0) {
            EXPECT_GE(at - previous, 0.09) << line;
        }
        previous = at;
        ASSERT_EQ(sample["ports"].size(), 1u);
        const auto &port = sample["ports"][0];
        EXPECT_EQ(port["adapter"], "Korvan-KV4100-1");
        EXPECT_EQ(port["reset"], false);
        // With no error counter moved the object is empty but still there.
        EXPECT_EQ(port["errors"], nlohmann::json::object());
        for (const char *key : {"rx_frames_per_second", "tx_frames_per_second", "rx_bytes_per_second",
                                "tx_bytes_per_second"})
            EXPECT_GE(port[key].get<double>(), 0.0) << key;
        EXPECT_FALSE(port.contains("rx")) << "the human units are for people";
    }
    // The loop counts the lines read, so this also catches a watch that stops early or runs past
    // --count.
    EXPECT_EQ(i, 2u) << run.out;
}

// On a terminal each sample replaces the one before.
// With --changed only the ports whose counters moved: none here, as no
// traffic runs, and the frames of the tool's own questions (the port
// state's query of the name server) are no traffic of the port's.
TEST(KrvadmStatsWatch, ChangedShowsOnlyThePortsWhoseCountersMoved) {
    // Runs the same watch without and with --changed, so the full listing shows what the filter
    // leaves out.
    for (bool changed : {false, true}) {
        Outcome run = krvadm(std::string("--json stats --watch --interval 0.1 --count 3") + (changed ? " --changed" : ""),
                             kBuiltIn);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::istringstream lines(run.out);
        std::size_t samples = 0;
        for (std::string line; std::getline(lines, line); ++samples) {
            auto ports = nlohmann::json::parse(line)["ports"];
            // Of the built-in world's ports, only the one with a load moves.
            EXPECT_EQ(ports.size(), changed ? 1 : kBuiltInPorts) << line;
            // Looks at the row only when there is exactly one, so a wrong count is reported above
            // and nothing is indexed past the end.
            if (changed && ports.size() == 1) {
                EXPECT_EQ(ports[0]["adapter"], "Korvan-KV8200-2") << line;
                EXPECT_EQ(ports[0]["port"], 0) << line;
            }
            if (!changed) {
                // Without --changed a port whose link is down keeps its place in each sample.
                EXPECT_EQ(ports[3]["port_state"], "link_down") << line;
            }
        }
        // Leaving ports out must not leave samples out: --changed still prints three.
        EXPECT_EQ(samples, 3u);
    }
}

// As iostat does: the heading again at the top of every page of the
// terminal (six lines here: a heading and five rows), no screen redrawn.
TEST(KrvadmStatsWatch, RepeatsItsHeadingOnEveryTerminalPage) {
    if (runCommand("command -v script").exitCode != 0)
        GTEST_SKIP() << "script (util-linux) is not installed";
    // stty sets the height of the pseudo-terminal that script opens, and must run before krvadm
    // reads it. The path is quoted for the inner shell here, and the whole line again for the
    // outer one below.
    std::string line = "stty rows 6 && " + shellQuoted(KRVADM_PATH) + " stats --watch --interval 0.1 --count 3";
    // With -e script returns the command's own exit status, which the assertion below relies on;
    // -q drops its own messages, and the typescript goes to /dev/null.
    Outcome run = runCommand("script -qec " + shellQuoted(line) + " /dev/null", kBuiltIn);
    // Skips when script failed without any output, as it does where no pseudo-terminal can be
    // opened. A failure that did print something goes on to the assertion and fails the test.
    if (run.exitCode != 0 && run.out.empty())
        GTEST_SKIP() << "no pseudo-terminal here: " << run.err;
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    std::size_t headings = 0;
    // The search restarts one character after each match, so a heading is counted once; the
    // condition ends the loop at npos before the increment.
    for (std::size_t at = 0; (at = run.out.find("Rx/s", at)) != std::string::npos; ++at)
        ++headings;
    // Three samples of five ports are 15 rows. A page of six lines holds the heading and five of
    // them, so the heading is due three times.
    EXPECT_EQ(headings, 3u) << "15 rows, five to a page\n" << run.out;
    // The sequence that clears a terminal's screen.
    EXPECT_EQ(run.out.find("\033[2J"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Korvan-KV8200-2"), std::string::npos) << run.out;
}

TEST(KrvadmStatsReset, ResetsEveryPortOrSaysWhichNot) {
    auto reset = jsonOf(krvadm("--json stats --reset", kBuiltIn));
    ASSERT_EQ(reset.size(), kBuiltInPorts);
    for (const auto &port : reset) {
        EXPECT_EQ(port["reset"], true) << port.dump();
        EXPECT_EQ(port["seconds_since_last_reset"], 0) << port.dump();
    }
    EXPECT_EQ(reset[0]["method"], "adapter_status_command") << "the library itself leaves the counters";
    // With an adapter and a port given, the reset covers that one port and lists it alone.
    auto one = jsonOf(krvadm("--json stats 0 0 --reset", kBuiltIn));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0]["adapter"], "Korvan-KV4100-1");
}

// A dual-port adapter whose two ports both counted traffic: the adapter's
// status command clears port 0 only, and the library resets neither.
TEST(KrvadmStatsReset, APortNeitherWayResetsIsSaidNotResetAndPort0StaysAsItWas) {
    ScratchDir dir;
    writeText(dir / "world.json",
              R"({"adapters": [{"model": "KV9402", "node_wwn": "20:00:00:00:00:00:00:01", "driver_version": "8.2.0.30",
                  "pci_id": "0xF7001AC7", "ports": [
                  {"port_wwn": "10:00:00:00:00:00:00:01", "statistics": {"seconds_since_last_reset": 60,
                   "tx_frames": 500, "rx_frames": 700, "link_failure_count": 2}},
                  {"port_wwn": "10:00:00:00:00:00:00:02", "statistics": {"seconds_since_last_reset": 60,
                   "tx_frames": 900, "rx_frames": 300}}]}]})");
    std::string env = "PQD_SIM_WORLD=" + shellQuoted((dir / "world.json").string());
    // The command fails and still prints its row, so the output is parsed directly below: jsonOf
    // would record the exit status of 1 as a failure.
    Outcome second = krvadm("--json stats 0 1 --reset", env);
    EXPECT_EQ(second.exitCode, 1) << second.err;
    EXPECT_NE(second.err.find("were not reset"), std::string::npos) << second.err;
    auto row = nlohmann::json::parse(second.out);
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0]["reset"], false) << "not \"already zero\": its counters are not";
    // No method is named, since none reset the port; a successful reset names the one that did.
    EXPECT_TRUE(row[0]["method"].is_null());
    auto port0 = jsonOf(krvadm("--json stats 0 0", env));
    EXPECT_GE(port0[0]["tx_frames"], 500) << "the reset of port 1 left port 0 alone (its own commands count)";
    EXPECT_EQ(port0[0]["link_failure_count"], 2);
    // The same command on port 0 succeeds, so the refusal above belongs to the port and not to the
    // adapter or this world.
    auto first = jsonOf(krvadm("--json stats 0 0 --reset", env));
    EXPECT_EQ(first[0]["reset"], true);
    EXPECT_EQ(first[0]["method"], "adapter_status_command");
    EXPECT_GE(jsonOf(krvadm("--json stats 0 1", env))[0]["tx_frames"], 900) << "and port 0's left port 1 alone";
}

class KrvadmStatsRefusals : public ::testing::TestWithParam<RefusedLine> {};

// The whole line comes from the parameter and runs without an environment of its own, since none
// of the cases depends on counters.
TEST_P(KrvadmStatsRefusals, SayWhy) { expectRefused(krvadm(GetParam().args), GetParam()); }

// A number parser may accept nan and inf, and nan is neither below nor above a bound, so the range
// check has to refuse them itself. 1x checks that text after a number is not ignored. Status 2
// marks a wrong command line; the last two lines are well formed and fail with 1 because the
// adapter or port does not exist.
INSTANTIATE_TEST_SUITE_P(
    Lines, KrvadmStatsRefusals,
    ::testing::Values(RefusedLine{"stats --watch --interval nan", 2, "from 0.1 to 86400 (such as 2.5), not \"nan\""},
                      RefusedLine{"stats --watch --interval inf", 2, "not \"inf\""},
                      RefusedLine{"stats --watch --interval 0.01", 2, "from 0.1 to 86400"},
                      RefusedLine{"stats --watch --interval 1x", 2, "not \"1x\""},
                      RefusedLine{"stats --watch --count 0", 2, "--count"},
                      RefusedLine{"stats --watch --count -3", 2, "--count"},
                      RefusedLine{"stats --interval 1", 2, "--interval requires --watch"},
                      RefusedLine{"stats --watch --reset", 2, "--watch excludes --reset"},
                      RefusedLine{"stats 9 --watch --count 1", 1, "no adapter 9"},
                      RefusedLine{"stats 0 3 --reset", 1, "adapter 0 has no port 3"}));

// The link error counters of each port, and for a port that is not online
// the events of the adapter's event buffer about it (none queued here).
TEST(KrvadmLinks, PortsAddTheLinkErrorsAndRecentEvents) {
    auto ports = jsonOf(krvadm("--json ports 0", kBuiltIn));
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0]["link_failure_count"], 1);
    EXPECT_EQ(ports[0]["loss_of_sync_count"], 3);
    EXPECT_EQ(ports[0]["invalid_crc_count"], 1);
    // A key left out would read as null, which does not equal 0, so this also proves that counters
    // at zero are printed.
    for (const char *key : {"loss_of_signal_count", "primitive_seq_protocol_err_count", "invalid_tx_word_count"})
        EXPECT_EQ(ports[0][key], 0) << key;
    EXPECT_TRUE(ports[0]["recent_events"].is_null()) << "an online port";
    auto dual = jsonOf(krvadm("--json ports 2", kBuiltIn));
    ASSERT_EQ(dual.size(), 2u);
    EXPECT_EQ(dual[1]["port_state"], "link_down");
    // An empty array, not null: the buffer was asked about this port and held nothing, whereas for
    // an online port the field is null.
    EXPECT_EQ(dual[1]["recent_events"], nlohmann::json::array());
}

// The links stand in port order, so index 1 is the dual-port adapter's second port, the one that
// is down.
TEST(KrvadmLinks, ShowAddsEachPortsStateAndLinkErrors) {
    auto shown = jsonOf(krvadm("--json show 2", kBuiltIn));
    EXPECT_EQ(shown["adapter"]["name"], "Korvan-KV9402-3");
    ASSERT_EQ(shown["links"].size(), 2u);
    EXPECT_EQ(shown["links"][0]["port_state"], "online");
    EXPECT_EQ(shown["links"][1]["port_state"], "link_down");
    EXPECT_EQ(shown["links"][1]["link_failure_count"], 0);
    Outcome human = krvadm("show 0", kBuiltIn);
    ASSERT_EQ(human.exitCode, 0) << human.err;
    // The match includes the line break and the blanks between the headings, so a change of title,
    // column order or column width breaks it.
    EXPECT_NE(human.out.find("Links\nPort  State   Link_fail"), std::string::npos) << human.out;
}

TEST(KrvadmEventBuffer, ListsTheQueuedEvents) {
    auto events = jsonOf(krvadm("--json event-buffer 1", kBuiltIn));
    EXPECT_EQ(events, nlohmann::json::array()) << "nothing changed in this process's world";
    // The command is run by the first argument; the line inside RefusedLine repeats it beside the
    // expected status and message.
    expectRefused(krvadm("event-buffer 8", kBuiltIn), RefusedLine{"event-buffer 8", 1, "no adapter 8"});
}

// Many adapters: every port of each, in one listing and one watch.
TEST(KrvadmStats, CoverAWorldOfManyAdapters) {
    // 64 adapters of two ports give 128 rows, which the listing, the watch and the reset must each
    // show in full.
    constexpr std::size_t kAdapters = 64, kPorts = 2;
    ScratchDir dir;
    writeText(dir / "world.json", manyAdaptersWorld(kAdapters, kPorts));
    std::string env = "PQD_SIM_WORLD=" + shellQuoted((dir / "world.json").string());
    EXPECT_EQ(jsonOf(krvadm("--json stats", env)).size(), kAdapters * kPorts);
    // One sample makes the output a single JSON document, so it can be parsed whole; a higher
    // count would need reading line by line.
    Outcome watch = krvadm("--json stats --watch --interval 0.1 --count 1", env);
    ASSERT_EQ(watch.exitCode, 0) << watch.err;
    EXPECT_EQ(nlohmann::json::parse(watch.out)["ports"].size(), kAdapters * kPorts);
    auto reset = jsonOf(krvadm("--json stats --reset", env));
    // Checked first because all_of is true for an empty array, so a reset that listed nothing
    // would otherwise pass.
    ASSERT_EQ(reset.size(), kAdapters * kPorts);
    EXPECT_TRUE(std::all_of(reset.begin(), reset.end(), [](const auto &r) { return r["reset"] == true; }));
}

} // namespace

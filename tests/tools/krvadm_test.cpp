// krvadm on the built-in simulated adapters, as an administrator runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "support/krvadm.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

using korvan::test::Outcome;
using korvan::test::krvadm;
using korvan::test::expectRefused;
using korvan::test::RefusedLine;
using korvan::test::runCommand;
using korvan::test::shellQuoted;

TEST(Krvadm, ListsTheBuiltInAdaptersAsJson) {
    Outcome run = krvadm("list --json");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    auto list = nlohmann::json::parse(run.out);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0]["index"], 0);
    EXPECT_EQ(list[0]["name"], "Korvan-KV4100-1");
    for (const char *key : {"model", "serial_number", "driver_version", "firmware_version", "node_wwn", "ports"})
        EXPECT_TRUE(list[0].contains(key)) << key;
}

TEST(Krvadm, ListShowsAHumanTable) {
    Outcome run = krvadm("list");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Korvan-KV9402-4"), std::string::npos) << run.out;
}

class KrvadmRefuses : public ::testing::TestWithParam<RefusedLine> {};

TEST_P(KrvadmRefuses, WithAMessageOnStandardError) {
    Outcome run = krvadm(GetParam().args);
    expectRefused(run, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Lines, KrvadmRefuses,
                         ::testing::Values(RefusedLine{"show 9", 1, "no adapter 9"},
                                           RefusedLine{"show Korvan-XX-1", 1, "no adapter Korvan-XX-1"},
                                           RefusedLine{"frobnicate", 2, ""}, RefusedLine{"show", 2, "ADAPTER"}));

// A world the simulator refused serves no adapters: the commands that go
// through every adapter fail with the simulator's message, said once, and
// show no listing that would pass for a host without adapters. The metrics
// count it among their collect errors.
TEST(Krvadm, RefusedWorldFileFailsTheListingsWithTheSimulatorsMessageOnce) {
    const std::string said = "pqd simulator: /nonexistent/world.json: cannot be read (No such file or directory)\n";
    for (const char *args : {"list", "list --json", "luns", "stats", "stats --reset", "metrics"}) {
        Outcome run = krvadm(args, "PQD_SIM_WORLD=/nonexistent/world.json");
        EXPECT_EQ(run.exitCode, 1) << args;
        EXPECT_EQ(run.err, said) << args;
        if (std::string(args) == "metrics")
            EXPECT_NE(run.out.find("korvan_fc_collect_errors 1\n"), std::string::npos) << run.out;
        else
            EXPECT_EQ(run.out, "") << args;
    }
}

// People see what a terminal would act on escaped; JSON has the text as
// the adapter gave it.
TEST(Krvadm, UntrustedTextIsEscapedForPeopleAndKeptInJson) {
    const std::string model = "KV\x1b]0;owned\x07\r\xc2\x9b";
    nlohmann::json world = {{"adapters",
                             {{{"model", model},
                               {"node_wwn", "20:00:00:e0:8b:00:00:01"},
                               {"driver_version", "8.0.16"},
                               {"pci_id", "0xF9001AC7"}}}}};
    korvan::test::ScratchDir dir;
    korvan::test::writeText(dir / "world.json", world.dump());
    std::string env = "PQD_SIM_WORLD=" + shellQuoted((dir / "world.json").string());
    Outcome json = krvadm("show 0 --json", env);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out)["adapter"]["model"], model);
    Outcome human = krvadm("show 0", env);
    EXPECT_NE(human.out.find("Model:               KV\\x1b]0;owned\\a\\r\\u009b\n"), std::string::npos) << human.out;
}

// The tools read the environment as the library does, so that a program
// running with more rights than its caller takes no file names from it.
TEST(ToolSources, ReadTheEnvironmentOnlyThroughSecureGetenv) {
    std::regex plain(R"((^|[^_\w])getenv\s*\()");
    std::size_t files = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(std::string(KORVAN_SOURCE_DIR) + "/tools")) {
        if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h")
            continue;
        ++files;
        std::ifstream in(entry.path());
        std::ostringstream text;
        text << in.rdbuf();
        std::string source = text.str();
        EXPECT_FALSE(std::regex_search(source, plain)) << entry.path() << " reads the environment with getenv";
    }
    EXPECT_GT(files, 10u);
}

} // namespace

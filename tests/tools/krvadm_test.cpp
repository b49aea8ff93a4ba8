// krvadm on the built-in simulated adapters, as an administrator runs it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/krvadm.h"
#include "support/process.h"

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

TEST(Krvadm, RefusedWorldFileServesNoAdaptersAndSaysWhy) {
    Outcome run = krvadm("list --json", "PQD_SIM_WORLD=/nonexistent/world.json");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(nlohmann::json::parse(run.out).size(), 0u);
    EXPECT_NE(run.err.find("/nonexistent/world.json"), std::string::npos) << run.err;
}

} // namespace

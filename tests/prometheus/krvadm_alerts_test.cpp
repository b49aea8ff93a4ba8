// The alerting rules the krvadm package ships: Prometheus' own promtool
// checks them and runs them on the cases of korvan-fc-alerts.test.yml (a
// flap, a never-cabled port, a counter reset, an adapter that goes away, ...).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/process.h"

namespace {

namespace fs = std::filesystem;

using korvan::test::Outcome;
using korvan::test::runCommand;
using korvan::test::shellQuoted;

const fs::path kRules = fs::path(KORVAN_SOURCE_DIR) / "packaging" / "prometheus" / "korvan-fc-alerts.yml";
const fs::path kCases = fs::path(KORVAN_TESTS_DIR) / "prometheus" / "korvan-fc-alerts.test.yml";

bool havePromtool() { return runCommand("command -v promtool").exitCode == 0; }

TEST(KrvadmAlertRules, PassPromtoolCheckAndTheirCases) {
    if (!havePromtool())
        GTEST_SKIP() << "promtool is not installed (Debian package prometheus)";
    Outcome check = runCommand("promtool check rules " + shellQuoted(kRules.string()));
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    Outcome cases = runCommand("promtool test rules " + shellQuoted(kCases.string()));
    EXPECT_EQ(cases.exitCode, 0) << cases.out << cases.err;
}

} // namespace

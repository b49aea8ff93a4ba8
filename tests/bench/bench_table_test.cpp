// scripts/bench_table.py: the ratios to each family's baseline (or a case's
// own), size for size, the time per item, and the growth from one size to
// the next, from the benchmarks' JSON.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "support/process.h"
#include "support/scratch.h"

namespace {

using korvan::test::Outcome;
using korvan::test::runCommand;
using korvan::test::ScratchDir;
using korvan::test::shellQuoted;
using korvan::test::writeText;

// Times in the units Google Benchmark gives them, aggregates beside runs.
constexpr const char *kResults = R"({"context": {}, "benchmarks": [
  {"name": "lun_names/baseline/1000/real_time", "run_type": "iteration", "real_time": 50, "time_unit": "us"},
  {"name": "lun_names/baseline/10000/real_time", "run_type": "iteration", "real_time": 0.5, "time_unit": "ms"},
  {"name": "lun_names/sysfs/1000/real_time", "run_type": "iteration", "real_time": 5, "time_unit": "ms",
   "per_family_instance_index": 0, "per_lun": 5e-6},
  {"name": "lun_names/sysfs/10000/real_time", "run_type": "iteration", "real_time": 60, "time_unit": "ms",
   "per_lun": 6e-6},
  {"name": "lun_names/sysfs/10000/real_time_mean", "run_type": "aggregate", "real_time": 1, "time_unit": "s"},
  {"name": "lun_names/dev_scan/1000/real_time", "run_type": "iteration", "error_occurred": true,
   "error_message": "no device nodes"},
  {"name": "lun_names/dev_scan/10000/real_time", "run_type": "iteration", "real_time": 70, "time_unit": "ms"},
  {"name": "checksum/baseline", "run_type": "iteration", "real_time": 2000, "time_unit": "ns"},
  {"name": "checksum/in_memory", "run_type": "iteration", "real_time": 3, "time_unit": "us"},
  {"name": "checksum/file", "run_type": "iteration", "real_time": 12, "time_unit": "us"},
  {"name": "checksum/file_baseline", "run_type": "iteration", "real_time": 8, "time_unit": "us"},
  {"name": "lonely/case/5", "run_type": "iteration", "real_time": 3, "time_unit": "us"},
  {"name": "repeated/baseline", "run_type": "iteration", "real_time": 10, "time_unit": "us"},
  {"name": "repeated/case", "run_type": "iteration", "real_time": 90, "time_unit": "us"},
  {"name": "repeated/case", "run_type": "iteration", "real_time": 20, "time_unit": "us"},
  {"name": "repeated/case", "run_type": "iteration", "real_time": 25, "time_unit": "us"},
  {"name": "repeated/case_mean", "run_name": "repeated/case", "run_type": "aggregate", "aggregate_name": "mean",
   "real_time": 45, "time_unit": "us"},
  {"name": "repeated/case_median", "run_name": "repeated/case", "run_type": "aggregate", "aggregate_name": "median",
   "real_time": 25, "time_unit": "us"}
]})";

// Runs the script on results.json in the directory, which the caller must have written first. The
// command is one shell string, so both paths are quoted to survive spaces.
Outcome table(const ScratchDir &dir) {
    return runCommand("python3 " + shellQuoted(std::string(KORVAN_SOURCE_DIR) + "/scripts/bench_table.py") + " " +
                      shellQuoted((dir / "results.json").string()));
}

// The table of kResults, after a newline so that every line follows one.
std::string tableOfResults() {
    ScratchDir dir;
    writeText(dir / "results.json", kResults);
    Outcome run = table(dir);
    // A failure here is recorded with the script's error text but does not stop the test, so the
    // caller's own checks still run on whatever was printed.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return "\n" + run.out;
}

// The line of the output that starts with `start`, then holds `words` in order.
bool hasLine(const std::string &out, const std::string &start, std::initializer_list<const char *> words) {
    // The newline in the search ties start to the beginning of a line. Several lines can share a
    // start, as the size rows and the growth row of lun_names/sysfs do, so a line lacking the
    // words only moves the search on to the next one.
    for (std::size_t at = 0; (at = out.find("\n" + start, at)) != std::string::npos; ++at) {
        // The line runs from after the newline at `at` up to the next one. If the output ends
        // without a newline, the length comes out huge and substr clips it to the end.
        std::string line = out.substr(at + 1, out.find('\n', at + 1) - at - 1);
        std::size_t from = 0;
        bool all = true;
        // Each search begins where the previous word was found, which enforces the order but lets
        // two words begin at the same place.
        for (const char *w : words)
            if ((from = line.find(w, from)) == std::string::npos) {
                all = false;
                break;
            }
        if (all)
            return true;
    }
    return false;
}

TEST(BenchTable, RatiosToTheBaselineOfTheSameSizeAndTheGrowth) {
    std::string out = tableOfResults();
    // 5 ms is 5,000 us, and the baseline of this size took 50 us, hence 100.
    EXPECT_TRUE(hasLine(out, "lun_names/sysfs ", {"1,000", "5 ms", "x100.00"})) << out;
    // 60 ms over 0.5 ms is 120; the aggregate's 1 s would have given 2,000.
    EXPECT_TRUE(hasLine(out, "lun_names/sysfs ", {"10,000", "60 ms", "x120.00"})) << out; // not the mean
    // This run reports an error and has no time, so its row carries the error message instead of a
    // ratio.
    EXPECT_TRUE(hasLine(out, "lun_names/dev_scan ", {"1,000", "skipped: no device nodes"})) << out;
    // The units differ: 3 us over 2,000 ns, which is 2 us, gives 1.5.
    EXPECT_TRUE(hasLine(out, "checksum/in_memory ", {"3 us", "x1.50"})) << out;
    EXPECT_TRUE(hasLine(out, "lonely/case ", {"no baseline"})) << out;
    // The first factor is the growth in size, the second the growth in time: 50 us to 0.5 ms is
    // 10.
    EXPECT_TRUE(hasLine(out, "lun_names/baseline ", {"1,000 -> 10,000", "x10", "x10.00"})) << out;
    // From 5 ms to 60 ms the time grows 12 times while the size grows 10 times.
    EXPECT_TRUE(hasLine(out, "lun_names/sysfs ", {"1,000 -> 10,000", "x10", "x12.00"})) << out;
}

TEST(BenchTable, ACaseWithABaselineOfItsOwnIsMeasuredAgainstIt) {
    std::string out = tableOfResults();
    // 12 us over the 8 us of checksum/file_baseline is 1.5; against the family's 2 us it would be
    // 6.
    EXPECT_TRUE(hasLine(out, "checksum/file ", {"12 us", "x1.50"})) << out;
    EXPECT_TRUE(hasLine(out, "checksum/file_baseline ", {"8 us", "x4.00"})) << out; // against the family's
}

// The runs take 90, 20 and 25 us. Their median is 25, which over the 10 us baseline gives 2.5,
// while the mean of 45 would give 4.5.
TEST(BenchTable, RepeatedRunsAreShownByTheirMedian) {
    std::string out = tableOfResults();
    EXPECT_TRUE(hasLine(out, "repeated/case ", {"25 us", "x2.50"})) << out;
    // The second search starts one character past the first match, so a row for a single run or
    // for an aggregate would be found.
    EXPECT_EQ(out.find("repeated/case ", out.find("repeated/case ") + 1), std::string::npos) << out; // one line
}

TEST(BenchTable, TimePerItemAndAGrowthRowForEveryCaseOfSeveralSizes) {
    std::string out = tableOfResults();
    // The per_lun value is in seconds: 6e-6 is shown as 6 us, which agrees with 60 ms over 10,000
    // LUNs.
    EXPECT_TRUE(hasLine(out, "lun_names/sysfs ", {"10,000", "60 ms", "6 us per LUN"})) << out;
    EXPECT_TRUE(hasLine(out, "lun_names/sysfs ", {"1,000", "5 ms", "5 us per LUN"})) << out;
    // per_family_instance_index begins with "per_" just as per_lun does, so it must be kept from
    // being shown as a time per item.
    EXPECT_EQ(out.find("FAMILY_INSTANCE"), std::string::npos) << out; // Google Benchmark's own field
    // With no time at 1,000 there is no growth in time to work out, but the row still appears and
    // says why.
    EXPECT_TRUE(hasLine(out, "lun_names/dev_scan ", {"1,000 -> 10,000", "x10", "skipped at 1,000"})) << out;
}

// Text that is not JSON and JSON with an empty benchmark list are refused alike: exit code 1,
// nothing on standard output, and a message that carries the script's name.
TEST(BenchTable, RefusesWhatIsNoBenchmarkOutput) {
    ScratchDir dir;
    for (const char *text : {"not json", R"({"benchmarks": []})"}) {
        writeText(dir / "results.json", text);
        Outcome run = table(dir);
        EXPECT_EQ(run.exitCode, 1) << text;
        EXPECT_EQ(run.out, "") << text;
        EXPECT_NE(run.err.find("bench_table.py: "), std::string::npos) << run.err;
    }
}

} // namespace

// krvadm metrics: the exposition passes Prometheus' own promtool, a real
// prometheus-node-exporter serves it from its textfile directory without a
// scrape error, --output replaces the file at once, and the packaged
// service's command writes it; on the built-in world and on world files of
// many adapters and LUNs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "krvadm/print/metrics_text.h"
#include "support/krvadm.h"
#include "support/loopback_server.h"
#include "support/process.h"
#include "support/scale_worlds.h"
#include "support/scratch.h"


namespace {

namespace fs = std::filesystem;

using korvan::test::krvadm;
using korvan::test::manyAdaptersWorld;
using korvan::test::mappingWorld;
using korvan::test::Outcome;
using korvan::test::readText;
using korvan::test::runCommand;
using korvan::test::ScratchDir;
using korvan::test::shellQuoted;
using korvan::test::writeText;

// Each run on a simulated state of its own: the name-server questions of one
// run count as traffic, which the next run's counters would show.
constexpr const char *kBuiltIn = "env -u PQD_SIM_WORLD -u KORVAN_ROOT PQD_SIM_STATE=";
constexpr const char *kTextfileDirectory = "/var/lib/prometheus/node-exporter";

// The name goes into the shell line unquoted, so callers pass a plain program name. `command -v`
// exits with 0 when the shell can find it, which the tests use to skip instead of failing on
// machines without the tool.
bool have(const std::string &program) { return runCommand("command -v " + program).exitCode == 0; }

// The value of the one sample `series` (name and labels as written) in an
// exposition; nothing when it is not there.
std::optional<std::string> sampleOf(const std::string &text, const std::string &series) {
    // Each line is tested for the prefix `series` plus one blank. The blank keeps a name from
    // matching a longer one that begins the same way. For "korvan_fc_adapters 4" the series has 18
    // characters, so the value is what follows from position 19, "4". Values stay text, so callers
    // also check how a number is written.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(series + " ", 0) == 0)
            return line.substr(series.size() + 1);
    return std::nullopt;
}

// promtool's verdict on an exposition: "" when it passes.
std::string promtoolProblems(const fs::path &file) {
    // Exit status 0 is not enough: anything promtool prints, lint remarks included, is returned as
    // a problem and then shows in the caller's failure message.
    Outcome run = runCommand("promtool check metrics < " + shellQuoted(file.string()));
    return run.exitCode == 0 && run.out.empty() && run.err.empty() ? "" : run.out + run.err;
}

// gtest builds a new fixture for each test, so each has a scratch directory of its own and may
// reuse file names such as korvan.prom.
class KrvadmMetrics : public ::testing::Test {
  protected:
    Outcome metrics(const std::string &env, const std::string &args = "") { return krvadm("metrics " + args, env); }
    // Returns shell text for the front of a command line, quoted and without a trailing blank, so
    // callers add more settings with a leading blank, as in `env + " PQD_SIM_STATE="`.
    std::string worldFile(const std::string &name, const std::string &json) {
        writeText(dir_ / name, json);
        return "PQD_SIM_WORLD=" + shellQuoted((dir_ / name).string());
    }
    ScratchDir dir_;
};

TEST_F(KrvadmMetrics, GiveEveryPortsCountersStateAndIdentity) {
    Outcome run = metrics(kBuiltIn);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string &text = run.out;
    // Label sets are appended to a family name to form the whole series. sampleOf compares text,
    // so the order of the labels here has to be the order krvadm writes them in.
    const std::string port0 = R"({port_wwn="100000e08b100001",fc_host=""})";
    const std::string down = R"({port_wwn="100000e08b300013",fc_host=""})";
    EXPECT_EQ(sampleOf(text, "korvan_fc_link_failure_total" + port0), "1");
    EXPECT_EQ(sampleOf(text, "korvan_fc_loss_of_sync_total" + port0), "3");
    EXPECT_EQ(sampleOf(text, R"(korvan_fc_link_errors_total{port_wwn="100000e08b100001",fc_host="",kind="loss_of_sync"})"),
              "3");
    EXPECT_EQ(sampleOf(text, "korvan_fc_lip_total" + port0), "2");
    EXPECT_EQ(sampleOf(text, "korvan_fc_seconds_since_last_reset_total" + port0), "86400");
    EXPECT_EQ(sampleOf(text, "korvan_fc_port_speed_bytes" + port0), "500000000");
    EXPECT_EQ(sampleOf(text, "korvan_fc_port_up" + port0), "1");
    EXPECT_EQ(sampleOf(text, "korvan_fc_mapped_luns" + port0), "2");
    EXPECT_EQ(sampleOf(text, R"(korvan_fc_mapped_luns{port_wwn="100000e08b200002",fc_host=""})"), "4");
    EXPECT_EQ(sampleOf(text, R"(korvan_fc_discovered_targets{port_wwn="100000e08b200002",fc_host=""})"), "2");
    EXPECT_EQ(sampleOf(text, "korvan_fc_port_up" + down), "0");
    EXPECT_EQ(sampleOf(text, "korvan_fc_port_speed_bytes" + down), "0") << "no speed while not online";
    // A port has one series for each state, told apart by the `state` label: the current state has
    // the value 1 and another has 0. Both sides are checked on the port that is down.
    EXPECT_EQ(sampleOf(text, R"(korvan_fc_port_state{port_wwn="100000e08b300013",fc_host="",state="online"})"), "0");
    EXPECT_EQ(sampleOf(text, R"(korvan_fc_port_state{port_wwn="100000e08b300013",fc_host="",state="link_down"})"),
              "1");
    EXPECT_EQ(sampleOf(text, "korvan_fc_adapters"), "4");
    EXPECT_EQ(sampleOf(text, "korvan_fc_collect_errors"), "0");
    // The closing brace is left off on purpose, so that a check can either close the set or add a
    // further label such as `health` first.
    const std::string adapter2 = R"({serial_number="KV82B0042",node_wwn="200000e08b200002")";
    EXPECT_EQ(sampleOf(text, "korvan_fc_adapter_up" + adapter2 + "}"), "1");
    EXPECT_EQ(sampleOf(text, "korvan_fc_adapter_health" + adapter2 + R"(,health="running"})"), "1");
    EXPECT_EQ(sampleOf(text, "korvan_fc_adapter_health" + adapter2 + R"(,health="self_test_failed"})"), "0");
    // The `.*` parts let other labels stand between the ones checked, while `[^"]*` keeps the
    // version match inside its own quotes. The delimiter `x` is needed because the firmware
    // version ends in `)"`, which would end a plain raw string.
    std::regex info(R"(korvan_fc_adapter_info\{serial_number="KV82B0042",node_wwn="200000e08b200002",)"
                    R"x(adapter="Korvan-KV8200-2",model="KV8200",.*driver_version="8\.0\.16[^"]*",)x"
                    R"x(firmware_version="3\.02A1 \(U3D3\.02A1\)".*\} 1)x");
    EXPECT_TRUE(std::regex_search(text, info)) << text;
    EXPECT_NE(text.find(R"(korvan_fc_port_info{port_wwn="100000e08b300013",fc_host="",serial_number="KV94C0107",)"
                        R"(node_wwn="200000e08b300003",adapter="Korvan-KV9402-3",port="1",port_type="unknown",)"
                        R"(fabric_name="",symbolic_name=""} 1)"),
              std::string::npos)
        << "a missing value is an empty label\n" << text;
    EXPECT_EQ(text.find("\"null\""), std::string::npos);
    EXPECT_EQ(text.find("node_fibrechannel"), std::string::npos) << "our own prefix only";
    // No sample may have the value -1, whatever its family: a number that is not known must not be
    // exported as if it had been counted.
    EXPECT_EQ(text.find(" -1\n"), std::string::npos);
}

// Every series, name and labels as written, of an exposition; the name
// krvadm gives an adapter (by its index: it is in the info series alone)
// left out.
std::set<std::string> seriesOf(const std::string &text) {
    // The value is cut off at the last blank of the line, not the first, because label values may
    // hold blanks themselves. Lines starting with `#` are passed over. Without the values, two
    // runs compare equal even when their counters have moved.
    std::set<std::string> out;
    std::istringstream lines(text);
    // The pattern begins with the comma before the label, so what remains is still a well-formed
    // label set: `{serial_number="S",adapter="A",model="M"}` becomes
    // `{serial_number="S",model="M"}`.
    static const std::regex kDisplayName(R"(,adapter="[^"]*")");
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#')
            out.insert(std::regex_replace(line.substr(0, line.rfind(' ')), kDisplayName, ""));
    return out;
}

// Three adapters in sysfs as a running host has them; with the middle one
// gone, every series of the others keeps its name and labels, fc_host
// included (the info series their identity: krvadm's name for the third
// adapter is now Korvan-KV8200-2), and the series of the one gone are gone.
TEST_F(KrvadmMetrics, KeepTheirLabelsWhenAnAdapterGoes) {
    // `n` must be a single digit, since it completes the last byte of both WWNs. For 3 this gives
    // the serial number KV82S0003, the port 10:00:00:e0:8b:00:00:03 (exported as 100000e08b000003)
    // and SCSI host 13, the values checked at the end.
    auto adapter = [](int n) {
        std::string d = std::to_string(n);
        return R"({"model": "KV8200", "serial_number": "KV82S000)" + d + R"(", "node_wwn": "20:00:00:e0:8b:00:00:0)" +
               d + R"(", "driver_version": "8.1.2", "pci_id": "0xF7001AC7", "ports": [{"port_wwn": "10:00:00:e0:8b:00:00:0)" +
               d + R"(", "scsi_host": )" + std::to_string(10 + n) + "}]}";
    };
    std::string all, later;
    // Each world is paired with a pointer to the string that takes its exposition, so one loop
    // body fills both `all` and `later`.
    for (const auto &[world, adapters] : {std::pair{&all, std::vector{1, 2, 3}}, std::pair{&later, std::vector{1, 3}}}) {
        std::string json = R"({"adapters": [)";
        // The separating comma is left out before the first adapter, recognised by its number, so
        // the numbers in a list have to differ.
        for (int n : adapters)
            json += (n == adapters.front() ? "" : ", ") + adapter(n);
        std::string name = adapters.size() == 3 ? "all" : "later";
        std::string env = worldFile(name + ".json", json + "]}") + " PQD_SIM_STATE=";
        // Each world gets a sysfs tree of its own. With a shared one, the files written for the
        // second adapter would still be there when the later world is read.
        fs::create_directory(dir_ / name);
        ASSERT_EQ(krvadm("sim tree " + shellQuoted((dir_ / name).string()), env).exitCode, 0);
        Outcome run = metrics(env + " KORVAN_ROOT=" + shellQuoted((dir_ / name).string()));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        *world = run.out;
    }
    auto before = seriesOf(all);
    std::size_t kept = 0;
    // This loop goes from the later run to the earlier one, so it finds changed and left-over
    // series but not ones that are missing. `kept` covers that side for the third adapter, and
    // also keeps the test from passing on an empty exposition.
    for (const std::string &series : seriesOf(later)) {
        if (series == "korvan_fc_adapters")
            continue;
        EXPECT_TRUE(before.count(series)) << series << " changed its labels";
        // The comparison adds 1 or 0. Adapter series are recognised by the serial number and port
        // series by the port's WWN; a series that carries both still counts once.
        kept += series.find("KV82S0003") != std::string::npos || series.find("100000e08b000003") != std::string::npos;
        EXPECT_EQ(series.find("KV82S0002"), std::string::npos) << series;
        EXPECT_EQ(series.find("e08b000002"), std::string::npos) << series;
    }
    EXPECT_GT(kept, 10u) << "the third adapter's series are all there";
    EXPECT_NE(later.find(R"(korvan_fc_port_up{port_wwn="100000e08b000003",fc_host="host13"} )"), std::string::npos)
        << later;
}

// An adapter that is not healthy is said on standard error and in its
// series; the others are exported all the same.
TEST_F(KrvadmMetrics, SayWhichAdapterIsNotHealthyAndExportTheRest) {
    // Both adapters have the same model, driver and flash id; only the second has a `self_test`
    // entry, so the difference in health comes from that entry.
    std::string env = worldFile("sick.json", R"({"adapters": [
        {"model": "KV", "serial_number": "S1", "node_wwn": "20:00:00:e0:8b:00:00:01", "driver_version": "8.0.16",
         "pci_id": "0xF9001AC7", "firmware": {"jedec_id": 38}},
        {"model": "KV", "serial_number": "S2", "node_wwn": "20:00:00:e0:8b:00:00:02", "driver_version": "8.0.16",
         "pci_id": "0xF9001AC7", "firmware": {"jedec_id": 38, "self_test": [1, 0, 0, 5]}}]})");
    Outcome run = metrics(env + " PQD_SIM_STATE=");
    EXPECT_EQ(run.exitCode, 0) << "a sick adapter is what the metrics report, not a failure to collect";
    // The message counts adapters from 0 but the display name counts from 1, so the second adapter
    // is "adapter 1" and "Korvan-KV-2".
    EXPECT_NE(run.err.find("adapter 1 (Korvan-KV-2) is not healthy (self_test_failed): its self-test failed"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(sampleOf(run.out, R"(korvan_fc_adapter_health{serial_number="S2",node_wwn="200000e08b000002",health="self_test_failed"})"),
              "1");
    EXPECT_EQ(sampleOf(run.out, R"(korvan_fc_adapter_self_test_passed{serial_number="S2",node_wwn="200000e08b000002"})"), "0");
    EXPECT_EQ(sampleOf(run.out, R"(korvan_fc_adapter_health{serial_number="S1",node_wwn="200000e08b000001",health="running"})"),
              "1");
}

TEST_F(KrvadmMetrics, PassPromtoolOnEveryWorld) {
    if (!have("promtool"))
        GTEST_SKIP() << "promtool is not installed (Debian package prometheus)";
    // The world files are all written while this array is built, before the first run. "odd names"
    // has to stay last, because the check after the loop reads the file that the last run left.
    const std::pair<const char *, std::string> worlds[] = {
        {"built-in", kBuiltIn},
        {"many adapters", worldFile("many.json", manyAdaptersWorld(64, 2))},
        {"many LUNs", worldFile("luns.json", mappingWorld(2000, "8.1.2"))},
        {"odd names", worldFile("odd.json", R"x({"adapters": [{"model": "KV8200", "node_wwn": "20:00:00:00:00:00:00:01",
            "driver_version": "8.1.2", "pci_id": "0xF7001AC7", "ports": [{"port_wwn": "10:00:00:00:00:00:00:01",
            "symbolic_name": "quote \" back \\ line\nend \u001b[2J caf\u00e9"}]}]})x")},
    };
    for (const auto &[name, env] : worlds) {
        // Each run writes to the same path, so from the second world on this also replaces an
        // existing file.
        Outcome run = metrics(env, "--output " + shellQuoted((dir_ / "korvan.prom").string()));
        ASSERT_EQ(run.exitCode, 0) << name << ": " << run.err;
        EXPECT_EQ(promtoolProblems(dir_ / "korvan.prom"), "") << name;
    }
    // In the world file `\"`, `\\` and `\n` are JSON escapes for single characters; the exposition
    // has to escape those characters again, which gives the same spelling. The text compared stops
    // just before the escape character, whose replacement the label tests further down check.
    EXPECT_NE(readText(dir_ / "korvan.prom").find(R"x(symbolic_name="quote \" back \\ line\nend )x"), std::string::npos)
        << readText(dir_ / "korvan.prom");
}

// The file is replaced whole: a reader finds the old text or the new one,
// and no temporary file stays behind.
TEST_F(KrvadmMetrics, OutputReplacesTheFileAtOnce) {
    fs::path file = dir_ / "korvan.prom";
    // The file exists beforehand so that the run has to replace it, not merely create it.
    writeText(file, "old\n");
    Outcome run = metrics(kBuiltIn, "--output " + shellQuoted(file.string()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(seriesOf(readText(file)), seriesOf(metrics(kBuiltIn).out)) << "the same series (the built-in world's traffic moves its counters from one run to the next)";
    // The built-in world needs no world file, so korvan.prom is the one entry the directory may
    // hold; a temporary file left beside it would show up as a second.
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir_.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"korvan.prom"});
    // The keyword `struct` is required: the function stat() has the same name and hides the type.
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // The exporter usually runs as another user than the writer. A temporary file made with
    // owner-only rights would keep them when renamed, so the mode has to be opened up before the
    // file is put in place.
    EXPECT_NE(info.st_mode & S_IROTH, 0u) << "the node exporter must read it";

    // The directory "missing" is never created, so the file cannot be written. That is a run-time
    // failure with status 1, unlike the empty name tested further down, which gives 2. The text
    // must not go to standard output instead.
    Outcome nowhere = metrics(kBuiltIn, "--output " + shellQuoted((dir_ / "missing" / "korvan.prom").string()));
    EXPECT_EQ(nowhere.exitCode, 1);
    EXPECT_EQ(nowhere.err.rfind("krvadm: ", 0), 0u) << nowhere.err;
    EXPECT_EQ(nowhere.out, "");
}

TEST_F(KrvadmMetrics, AsJsonGiveTheSameFamilies) {
    Outcome run = krvadm("--json metrics", kBuiltIn);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto families = nlohmann::json::parse(run.out);
    ASSERT_TRUE(families.is_array());
    // Returns a copy of the family, or a JSON null when there is none of that name. Both returns
    // have to yield the same type, since the lambda's return type is deduced from them.
    auto find = [&](const std::string &name) {
        for (const auto &f : families)
            if (f["name"] == name)
                return f;
        return nlohmann::json();
    };
    auto failures = find("korvan_fc_link_failure_total");
    // A fatal check, because the lines below index into the family; on a null they would report
    // confusing mismatches instead of the missing name.
    ASSERT_FALSE(failures.is_null());
    EXPECT_EQ(failures["type"], "counter");
    // The extra parentheses keep the macro from splitting its argument at the commas inside the
    // braces. The labels are compared as a JSON object, so their order does not matter here,
    // unlike in the exposition.
    EXPECT_EQ(failures["samples"][0]["labels"], (nlohmann::json{{"port_wwn", "100000e08b100001"}, {"fc_host", nullptr}}))
        << "a missing value is null in JSON, as in every listing";
    EXPECT_EQ(failures["samples"][0]["value"], 1);
    EXPECT_EQ(find("korvan_fc_port_info")["samples"][1]["labels"]["port_wwn"], "100000e08b200002");
    for (const auto &f : families)
        EXPECT_FALSE(f["samples"].empty()) << f["name"] << ": a family without samples is left out";
}

TEST(KrvadmMetricsText, EscapesLabelsAndReplacesWhatIsNoText) {
    krvadm::Family f{"korvan_fc_info", krvadm::MetricType::Gauge, "Identity.", {}};
    // The literal is split because a hex escape takes every hex digit that follows: "\x1be" would
    // be read as one escape. The quote, backslash and newline come out escaped, the bytes 1b and
    // ff each become U+FFFD, and c3 a9, a valid "é", passes unchanged.
    f.samples.push_back({{{"symbolic_name", std::string("a\"b\\c\nd\x1b" "e\xff" "f\xc3\xa9")}}, 1});
    // A family without samples must leave no trace, not even its HELP and TYPE lines; the expected
    // text therefore ends after the first family.
    krvadm::Family empty{"korvan_fc_empty", krvadm::MetricType::Counter, "Nothing.", {}};
    EXPECT_EQ(krvadm::expositionText({f, empty}),
              "# HELP korvan_fc_info Identity.\n# TYPE korvan_fc_info gauge\n"
              "korvan_fc_info{symbolic_name=\"a\\\"b\\\\c\\nd\xEF\xBF\xBD" "e\xEF\xBF\xBD" "f\xc3\xa9\"} 1\n");
}

// What a label may not carry raw, each as the exposition writes it.
struct LabelCase {
    // Becomes the last part of the test's name, so it has to be unique in the list and made of
    // letters and digits.
    const char *name;
    std::string given;
    // What stands between the quotes of the label, with the escapes already applied; the test adds
    // the quotes itself.
    std::string written;
};

class KrvadmMetricsLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(KrvadmMetricsLabel, IsWrittenAsTextPrometheusReadsBack) {
    krvadm::Family f{"korvan_fc_port_info", krvadm::MetricType::Gauge, "Identity.", {}};
    f.samples.push_back({{{"symbolic_name", GetParam().given}}, int64_t{1}});
    EXPECT_EQ(krvadm::expositionText({f}), "# HELP korvan_fc_port_info Identity.\n# TYPE korvan_fc_port_info gauge\n"
                                           "korvan_fc_port_info{symbolic_name=\"" + GetParam().written + "\"} 1\n");
}

// U+FFFD, the Unicode replacement character, in UTF-8.
const std::string kFffd = "\xEF\xBF\xBD";

// The cases fix how many replacements are written. A well-formed control character gets one
// however long it is: c2 9f is U+009F and gives a single U+FFFD. Malformed input gets one for each
// byte: the overlong c0 af gives two, and the surrogate ed a0 80 gives three. U+00A0, the first
// character after the C1 controls, is kept, and a backslash followed by the letters "x1b" is
// ordinary text whose backslash is doubled.
INSTANTIATE_TEST_SUITE_P(
    Texts, KrvadmMetricsLabel,
    ::testing::Values(LabelCase{"Del", "a\x7f" "b", "a" + kFffd + "b"},
                      LabelCase{"LastC1Control", "a\xc2\x9f" "b", "a" + kFffd + "b"},
                      LabelCase{"FirstAfterC1", "a\xc2\xa0" "b", "a\xc2\xa0" "b"},
                      LabelCase{"OverlongSlash", "a\xc0\xaf" "b", "a" + kFffd + kFffd + "b"},
                      LabelCase{"OverlongThreeBytes", "a\xe0\x80\xaf" "b", "a" + kFffd + kFffd + kFffd + "b"},
                      LabelCase{"EncodedSurrogate", "a\xed\xa0\x80" "b", "a" + kFffd + kFffd + kFffd + "b"},
                      LabelCase{"BackslashBeforeX", "a\\x1b", "a\\\\x1b"},
                      LabelCase{"Escape", "a\x1b[2J", "a" + kFffd + "[2J"}),
    [](const auto &info) { return std::string(info.param.name); });

// Whole numbers stay whole however large, in the exposition and in JSON.
TEST(KrvadmMetricsText, WriteLargeWholeNumbersWithoutOverflow) {
    krvadm::Family f{"korvan_fc_tx_words_total", krvadm::MetricType::Counter, "Words.", {}};
    // This one has to stay an integer all the way: the nearest double is 2^63, which would be
    // written as 9223372036854775808.
    f.samples.push_back({{{"kind", std::string("max")}}, INT64_MAX});
    // 2^63 is one more than int64_t can hold, so converting it to print it as a whole number would
    // overflow. 9.3e18 and -9.3e18 lie beyond the range on either side, and a double holds both
    // exactly, so all their digits can be compared. 0.5 shows that fractions are not cut off.
    f.samples.push_back({{{"kind", std::string("2^63")}}, 9223372036854775808.0});
    f.samples.push_back({{{"kind", std::string("9.3e18")}}, 9.3e18});
    f.samples.push_back({{{"kind", std::string("-9.3e18")}}, -9.3e18});
    f.samples.push_back({{{"kind", std::string("half")}}, 0.5});
    std::string text = krvadm::expositionText({f});
    EXPECT_NE(text.find("{kind=\"max\"} 9223372036854775807\n"), std::string::npos) << text;
    EXPECT_NE(text.find("{kind=\"2^63\"} 9223372036854775808\n"), std::string::npos) << text;
    EXPECT_NE(text.find("{kind=\"9.3e18\"} 9300000000000000000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("{kind=\"-9.3e18\"} -9300000000000000000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("{kind=\"half\"} 0.5\n"), std::string::npos) << text;
    auto json = krvadm::familiesJson({f, {"korvan_fc_empty", krvadm::MetricType::Gauge, "None.", {}}});
    ASSERT_EQ(json.size(), 1u) << "no family without samples";
    EXPECT_EQ(json[0]["samples"][0]["value"], INT64_MAX);
    // Read as a double because the value does not fit int64_t; the comparison then holds whichever
    // way the JSON stores the number.
    EXPECT_EQ(json[0]["samples"][2]["value"].get<double>(), 9.3e18);
}

TEST_F(KrvadmMetrics, OutputReplacesALinkItselfAndRefusesAnEmptyName) {
    fs::path target = dir_ / "target.prom";
    writeText(target, "kept\n");
    // A rename onto a symbolic link replaces the link, while opening the path for writing would
    // follow it and change target.prom. The checks below tell the two apart.
    fs::create_symlink(target, dir_ / "korvan.prom");
    Outcome run = metrics(kBuiltIn, "--output " + shellQuoted((dir_ / "korvan.prom").string()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readText(target), "kept\n") << "the link's target is left alone";
    EXPECT_FALSE(fs::is_symlink(dir_ / "korvan.prom"));
    EXPECT_EQ(seriesOf(readText(dir_ / "korvan.prom")), seriesOf(metrics(kBuiltIn).out));

    // The shell quotes make krvadm receive an empty argument rather than none. It is refused as
    // wrong usage, with status 2 and a message that names the option.
    Outcome empty = metrics(kBuiltIn, "--output ''");
    EXPECT_EQ(empty.exitCode, 2) << empty.err;
    EXPECT_EQ(empty.out, "");
    EXPECT_NE(empty.err.find("--output"), std::string::npos) << empty.err;
}

// ---- a real node exporter ----

// prometheus-node-exporter with only its textfile collector, on a loopback
// port, stopped when it goes.
class NodeExporter {
  public:
    // The default collectors are switched off and the textfile one is switched on by name, so the
    // metrics of the test machine itself do not get in the way.
    NodeExporter(const fs::path &textfiles, const fs::path &log)
        : port_(korvan::test::freeLoopbackPort()),
          server_({"prometheus-node-exporter", "--web.listen-address=127.0.0.1:" + std::to_string(port_),
                   "--collector.disable-defaults", "--collector.textfile",
                   "--collector.textfile.directory=" + textfiles.string()},
                  log) {}

    // Its /metrics once it answers (within a few seconds); nothing when it
    // does not start.
    std::optional<std::string> scrape() { return server_.get(port_, "/metrics"); }

  private:
    // Has to be declared before `server_`: members are initialised in the order of declaration,
    // and the server's command line is built from the port.
    int port_;
    korvan::test::LoopbackServer server_;
};

TEST_F(KrvadmMetrics, ARealNodeExporterServesThemWithoutScrapeError) {
    if (!have("prometheus-node-exporter"))
        GTEST_SKIP() << "prometheus-node-exporter is not installed (Debian package prometheus-node-exporter)";
    // A directory apart from the scratch directory itself, so that the exporter does not find its
    // own log or the world file among the textfiles.
    fs::create_directory(dir_ / "textfiles");
    Outcome run = metrics(worldFile("many.json", manyAdaptersWorld(16, 2)),
                          "--output " + shellQuoted((dir_ / "textfiles" / "korvan.prom").string()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Started after the file is written, so that the first scrape already finds it.
    NodeExporter exporter(dir_ / "textfiles", dir_ / "exporter.log");
    auto served = exporter.scrape();
    if (!served)
        GTEST_SKIP() << "prometheus-node-exporter did not start here: " << readText(dir_ / "exporter.log");
    EXPECT_EQ(sampleOf(*served, "node_textfile_scrape_error"), "0") << *served;
    // The exporter parses the file and writes it out again with the labels sorted by name, so
    // `fc_host` comes before `port_wwn` here, the reverse of krvadm's own order.
    EXPECT_NE(served->find(R"(korvan_fc_rx_frames_total{fc_host="",port_wwn=")"), std::string::npos) << *served;
    EXPECT_EQ(sampleOf(*served, "korvan_fc_adapters"), "16");
    EXPECT_NE(served->find("# TYPE korvan_fc_port_info gauge"), std::string::npos);
}

// ---- the packaged service and timer ----

const fs::path kUnits = fs::path(KORVAN_SOURCE_DIR) / "packaging" / "systemd";

// The service's command, as systemd runs it, with the node exporter's
// directory replaced by `directory`.
std::string serviceCommand(const fs::path &directory) {
    std::string unit = readText(kUnits / "korvan-metrics.service");
    std::smatch m;
    // ASSERT cannot be used in a function that returns a value, so a unit without this line is
    // reported and the function goes on with an empty capture. The newline in front of `ExecStart`
    // ties the match to the start of a line.
    EXPECT_TRUE(std::regex_search(unit, m, std::regex("\nExecStart=krvadm ([^\n]*)\n"))) << unit;
    std::string args = m[1].str();
    // Each round searches from the start again, so `directory` must not contain the replaced path
    // itself, or the loop would not end. The path goes in without shell quotes and so has to be
    // one that needs none.
    for (std::size_t at; (at = args.find(kTextfileDirectory)) != std::string::npos;)
        args.replace(at, std::string(kTextfileDirectory).size(), directory.string());
    return args;
}

TEST_F(KrvadmMetrics, TheServiceWritesTheFileTheNodeExporterReads) {
    fs::create_directory(dir_ / "textfiles");
    // Goes to krvadm directly and not through metrics(), because the captured text is the whole
    // argument list, subcommand included.
    Outcome run = krvadm(serviceCommand(dir_ / "textfiles"), kBuiltIn);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(seriesOf(readText(dir_ / "textfiles" / "korvan.prom")), seriesOf(metrics(kBuiltIn).out));
    // The condition is spelled out in both units, so each is compared with the same constant that
    // serviceCommand() replaces in the command.
    for (const char *unit : {"korvan-metrics.service", "korvan-metrics.timer"})
        EXPECT_NE(readText(kUnits / unit).find(std::string("ConditionPathIsDirectory=") + kTextfileDirectory + "\n"),
                  std::string::npos)
            << unit << " must not run where the node exporter's directory is missing";
}

// The value of the unit's one setting `key` ("StateDirectory"); empty when
// it has none.
std::string unitSetting(const std::string &unit, const std::string &key) {
    // Finds the first setting of that name. The newline in front and the `=` right behind keep a
    // longer key out: "Environment" does not match "EnvironmentFile=". The key is used as part of
    // a regular expression, so it has to be a plain name.
    std::smatch m;
    return std::regex_search(unit, m, std::regex("\n" + key + "=([^\n]*)\n")) ? m[1].str() : "";
}

// Makes every mount read-only but the two directories named first, checks
// that the third path cannot be written, then runs the rest of the line: a
// mount namespace of its own, as ProtectSystem=strict with ReadWritePaths=
// and StateDirectory= leave the file system.
constexpr const char *kReadOnlyRun = R"(set -e
mount --bind "$1" "$1"
mount --bind "$2" "$2"
findmnt -rno TARGET | while read -r m; do
  case "$m" in "$1"|"$2") ;; *) mount -o remount,bind,ro "$m" 2>/dev/null || true ;; esac
done
if touch "$3" 2>/dev/null; then echo "the file system is still writable here" >&2; exit 99; fi
shift 3
exec "$@")";

// The service's command as systemd runs it: the file system read-only but
// the textfile directory and the unit's state directory, the environment
// empty but what the unit sets (%S its state root).
TEST_F(KrvadmMetrics, TheServiceRunsAsItsUnitRunsIt) {
    // A trial run of the very call needed below: a user namespace in which the caller is root,
    // with a mount namespace of its own. Some kernels and containers refuse it.
    if (runCommand("unshare -rm true").exitCode != 0)
        GTEST_SKIP() << "this machine allows no mount namespace of one's own (unshare -rm)";
    std::string unit = readText(kUnits / "korvan-metrics.service");
    std::string stateDirectory = unitSetting(unit, "StateDirectory");
    std::string environment = unitSetting(unit, "Environment");
    ASSERT_NE(stateDirectory, "") << "the simulated adapters' state needs a directory of the service's own";
    ASSERT_NE(environment.find("PQD_SIM_STATE=%S/" + stateDirectory), std::string::npos) << environment;
    // systemd would expand %S itself; here it becomes a directory in the scratch area. The check
    // above guarantees that "%S" is found.
    environment.replace(environment.find("%S"), 2, (dir_ / "state").string());
    // systemd creates the StateDirectory before it starts a service, so the test has to do the
    // same; once the file system is read-only, krvadm could not make it.
    fs::create_directories(dir_ / "state" / stateDirectory);
    fs::permissions(dir_ / "state" / stateDirectory, fs::perms::owner_all);
    fs::create_directory(dir_ / "textfiles");
    writeText(dir_ / "run.sh", kReadOnlyRun);

    // The script takes the two writable directories and the probe as its first three arguments,
    // then shifts them off and runs the rest. The probe lies in the scratch directory beside the
    // two, where writing must fail; if it succeeds the script ends with status 99. `env -i` keeps
    // the test's own environment, PATH included, from reaching krvadm.
    std::string command = "unshare -rm sh " + shellQuoted((dir_ / "run.sh").string()) + " " +
                          shellQuoted((dir_ / "textfiles").string()) + " " +
                          shellQuoted((dir_ / "state" / stateDirectory).string()) + " " +
                          shellQuoted((dir_ / "probe").string()) + " env -i " + environment + " " + KRVADM_PATH + " " +
                          serviceCommand(dir_ / "textfiles");
    Outcome run = runCommand(command);
    ASSERT_EQ(run.exitCode, 0) << command << "\n" << run.err;
    EXPECT_EQ(run.err, "");
    std::string written = readText(dir_ / "textfiles" / "korvan.prom");
    // The same four adapters as in the built-in world, since no world file is named to krvadm by
    // the test.
    EXPECT_EQ(sampleOf(written, "korvan_fc_adapters"), "4") << written;
    EXPECT_EQ(sampleOf(written, "korvan_fc_collect_errors"), "0");
    EXPECT_FALSE(fs::is_empty(dir_ / "state" / stateDirectory)) << "the simulator kept its state there";
}

// At most 3.0 ("OK") in systemd's rating of the service's exposure.
TEST(KrvadmMetricsUnits, TheServiceIsHardened) {
    if (!have("systemd-analyze"))
        GTEST_SKIP() << "systemd-analyze is not installed (Debian package systemd)";
    // With --offline=yes the unit file itself is rated, so the service need not be installed or
    // loaded.
    Outcome run = runCommand("systemd-analyze security --offline=yes --no-pager " +
                             shellQuoted((kUnits / "korvan-metrics.service").string()));
    std::smatch m;
    // `[^:]*` steps over the unit's name and the group takes the number after the colon. The
    // result is read from this line alone, not from the exit status.
    ASSERT_TRUE(std::regex_search(run.out, m, std::regex(R"(Overall exposure level for [^:]*: ([0-9.]+))")))
        << run.out << run.err;
    EXPECT_LE(std::stod(m[1].str()), 3.0) << run.out;
}

// systemd's own check of both units; the service's krvadm (found on the
// search path where it is installed) stands here for the one built.
TEST(KrvadmMetricsUnits, PassSystemdAnalyzeVerify) {
    if (!have("systemd-analyze"))
        GTEST_SKIP() << "systemd-analyze is not installed (Debian package systemd)";
    ScratchDir dir;
    std::string service = readText(kUnits / "korvan-metrics.service");
    // 16 is the length of "ExecStart=krvadm", so the arguments behind it stay. Were the text not
    // in the unit, replace() would throw and the test would fail.
    service.replace(service.find("ExecStart=krvadm"), 16, std::string("ExecStart=") + KRVADM_PATH);
    writeText(dir / "korvan-metrics.service", service);
    // Both files keep their names and lie side by side, because a timer starts the service of the
    // same name unless it says otherwise.
    fs::copy_file(kUnits / "korvan-metrics.timer", dir / "korvan-metrics.timer");
    Outcome run = runCommand("systemd-analyze verify --man=no " +
                             shellQuoted((dir / "korvan-metrics.service").string()) + " " +
                             shellQuoted((dir / "korvan-metrics.timer").string()));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // systemd-analyze can print warnings and still exit with 0, so standard error has to be empty
    // as well.
    EXPECT_EQ(run.err, "");
}

} // namespace

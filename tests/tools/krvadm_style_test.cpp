// Every krvadm command, as its help lists them, walked on the built-in world:
// each has its --help, its --json output follows one schema style (snake_case
// keys, WWNs as 16 lower-case hex digits, numbers as numbers, enumerated
// words as snake_case tokens), and its diagnostics go to standard error only.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/config_root.h"
#include "support/krvadm.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

using korvan::test::BackgroundCommand;
using korvan::test::ConfigRoot;
using korvan::test::Outcome;
using korvan::test::krvadm;
using korvan::test::runCommand;
using korvan::test::ScratchDir;
using korvan::test::shellQuoted;

constexpr const char *kTarget = "50:06:01:61:41:e0:00:10"; // discovered by adapter 0
constexpr const char *kNoAdapter = "99";

// Command lines of one walk; "{dir}" stands for a scratch directory. The
// background line (events) runs first, beside the others, once it listens.
// A walk over the bindings has a driver configuration file under KORVAN_ROOT.
struct Walk {
    Walk(const char *name, std::vector<std::string> lines, std::string background = "", bool driverConfig = false)
        : name(name), lines(std::move(lines)), background(std::move(background)), driverConfig(driverConfig) {}
    const char *name;
    std::vector<std::string> lines;
    std::string background;
    bool driverConfig;
};

// Bindings of adapter 0 (driver instance 0) and of another instance.
const std::string kDriverConfig = "char *ravn_fcp_bind_WWNN[] = {0};\n"
                                  "char *ravn_fcp_bind_WWPN[]= {\"2000000000000001:ravn0t0\",\n" +
                                  std::string(29, ' ') + "\"2000000000000002:ravn1t0\",\n" + std::string(28, ' ') +
                                  "0};\nchar *ravn_fcp_bind_DID[]  = {0};\n"
                                  "int ravn_fcp_bind_method = 2;\nint ravn_automap = 0;\n"
                                  "int ravn0_fcp_bind_method = -1;\nint ravn0_automap = 1;\n";

void PrintTo(const Walk &walk, std::ostream *out) { *out << walk.name; }

const std::vector<Walk> &walks() {
    static const std::vector<Walk> all = {
        {"adapters", {"list", "show 2"}},
        {"ports", {"ports 2", "discovered 0", "discovered 2 1", "stats 0", "stats 2 1"}},
        {"events", {"sim link 1 0 down"}, "events 1 --count 1 --timeout 30"},
        {"tree", {"sim tree {dir}/tree"}},
        {"state", {"sim state", "sim reset"}},
        {"diagnostics", {"diag 0", "diag 2", "dump 0 0x100 6", "restart 1"}},
        {"firmware", {"flash 0", "bootbios 0", "bootbios 0 --disable"}},
        {"update",
         {"image build -o {dir}/fw.bin --program-id 0x02412211 --second-word 1 --description T2D2.20A1 --length 20000",
          "firmware 0 {dir}/fw.bin", "config-region 1 16 {dir}/fw.bin"}},
        {"bindings",
         {"bindings 0", "bind 0 --did 0x0000ef --target 7", "unbind 0 --did ef --target 7", "binding-support 0",
          "binding-support 0 --method wwnn --automap on", "unbind 0 --all"},
         "",
         true},
        {"images",
         {"image build -o {dir}/fw.img --type functional_firmware --id 0x41 --version 2.20a1",
          "image info {dir}/fw.img",
          "image build -o {dir}/all.aif --aif --family 0xF900 --embed type=functional_firmware,id=0x41,version=2.20a1",
          "image info {dir}/all.aif"}},
        {"targets", {"targets 0", "targets 2"}},
        {"scsi",
         {std::string("inquiry 0 ") + kTarget, std::string("inquiry 0 ") + kTarget + " --page 0",
          std::string("inquiry 0 ") + kTarget + " --page 0x80", std::string("inquiry 0 ") + kTarget + " --page 0x83",
          std::string("luns 0 ") + kTarget, std::string("capacity 0 ") + kTarget + " 1"}},
    };
    return all;
}

// ---- the commands, from the help ----

std::vector<std::string> subcommands(const std::string &help) {
    std::vector<std::string> names;
    std::istringstream lines(help);
    bool inBlock = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "Subcommands:")
            inBlock = true;
        else if (inBlock && line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ')
            names.push_back(line.substr(2, line.find(' ', 2) - 2));
        else if (inBlock && !line.empty() && line[0] != ' ')
            inBlock = false;
    }
    return names;
}

// The help of a command ("" for krvadm's own), run once.
const Outcome &helpRun(const std::string &command) {
    static std::map<std::string, Outcome> runs;
    auto found = runs.find(command);
    if (found == runs.end())
        found = runs.emplace(command, krvadm(command + (command.empty() ? "" : " ") + "--help")).first;
    return found->second;
}

std::string help(const std::string &command) { return helpRun(command).out; }

// Every command a line can name: "list", "sim link", "image info", ...
const std::vector<std::string> &commands() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out;
        for (const auto &name : subcommands(help(""))) {
            auto inner = subcommands(help(name));
            if (inner.empty())
                out.push_back(name);
            for (const auto &command : inner)
                out.push_back(name + " " + command);
        }
        return out;
    }();
    return all;
}

// The command a line runs: its first word, or its first two for a command
// of a group ("sim link"); the helps tell which.
std::string commandOf(const std::string &line) {
    std::istringstream words(line);
    std::string first, second;
    words >> first >> second;
    auto inner = subcommands(help(first));
    if (inner.empty())
        return helpRun(first).exitCode == 0 ? first : "";
    return std::find(inner.begin(), inner.end(), second) != inner.end() ? first + " " + second : "";
}

bool takesAdapterFirst(const std::string &command) {
    std::smatch m;
    std::string text = help(command);
    return std::regex_search(text, m, std::regex("Usage: krvadm " + command + R"( \[OPTIONS\] ADAPTER\b)"));
}

// ---- the style ----

const std::regex kSnakeCase("[a-z][a-z0-9]*(_[a-z0-9]+)*");
const std::regex kToken("[a-z0-9]+(_[a-z0-9]+)*"); // "8g", "n_port"
const std::regex kWwn("[0-9a-f]{16}");
const std::regex kHexText("0[xX][0-9a-fA-F]+");
const std::regex kSeparatedBytes("([0-9a-fA-F]{2}[: ])+[0-9a-fA-F]{2}");
const std::regex kDigits("[0-9]+");

bool isWwnKey(const std::string &key) { return key == "wwn" || key.ends_with("_wwn") || key == "fabric_name"; }

// Keys whose values are words of a fixed set.
const std::set<std::string> kEnumerated = {
    "port_type", "port_state", "speed",     "supported_speeds", "supported_fc4_types", "active_fc4_types",
    "adapter_state", "self_test", "kind",  "checksum_kind",    "boot_bios",           "slot",
    "type",      "event",      "peripheral_type", "qualifier", "association",         "addressing",
    "link",      "status",     "method"};

// Keys of text the devices report, which may be all digits ("0531").
const std::set<std::string> kFreeText = {"revision", "serial_number", "product", "vendor", "description",
                                         "identifier"};

void check(const nlohmann::json &value, const std::string &key, const std::string &where,
           std::vector<std::string> &problems) {
    auto problem = [&](const std::string &what) { problems.push_back(where + ": " + what + ": " + value.dump()); };
    if (value.is_object()) {
        for (const auto &[k, v] : value.items()) {
            if (!std::regex_match(k, kSnakeCase))
                problems.push_back(where + ": key \"" + k + "\" is not snake_case");
            check(v, k, where + "." + k, problems);
        }
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i)
            check(value[i], key, where + "[" + std::to_string(i) + "]", problems);
    } else if (value.is_string()) {
        const std::string text = value.get<std::string>();
        if (isWwnKey(key)) {
            if (!std::regex_match(text, kWwn))
                problem("a WWN that is not 16 lower-case hex digits");
            return;
        }
        if (std::regex_match(text, kHexText))
            problem("a hexadecimal number as text");
        if (std::regex_match(text, kSeparatedBytes))
            problem("bytes with separators");
        if (std::regex_match(text, kDigits) && !kFreeText.contains(key))
            problem("a number as text");
        if (kEnumerated.contains(key) && !std::regex_match(text, kToken))
            problem("an enumerated word that is no snake_case token");
    } else if (isWwnKey(key) && !value.is_null()) {
        problem("a WWN that is no string");
    }
}

// The documents of an output: one, or one per line (events).
std::vector<nlohmann::json> documents(const std::string &out, std::string &error) {
    try {
        return {nlohmann::json::parse(out)};
    } catch (const nlohmann::json::exception &) {
    }
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        try {
            lines.push_back(nlohmann::json::parse(line));
        } catch (const nlohmann::json::exception &e) {
            error = e.what();
            return {};
        }
    }
    if (lines.empty())
        error = "no output";
    return lines;
}

// Standard error holds only krvadm's own diagnostics, one per line.
void expectOnlyDiagnostics(const std::string &err, const std::string &line) {
    std::istringstream in(err);
    for (std::string text; std::getline(in, text);)
        EXPECT_TRUE(text.rfind("krvadm: ", 0) == 0) << line << ": " << text;
}

std::string expanded(std::string line, const ScratchDir &dir) {
    for (std::size_t at; (at = line.find("{dir}")) != std::string::npos;)
        line.replace(at, 5, dir.path().string());
    return line;
}

// The line with its adapter argument (the first after the command) replaced.
std::string withAdapter(const std::string &line, const std::string &adapter) {
    std::string command = commandOf(line);
    std::string rest = line.substr(command.size() + 1);
    return command + " " + adapter + rest.substr(std::min(rest.find(' '), rest.size()));
}

class KrvadmStyle : public ::testing::TestWithParam<Walk> {
  protected:
    void expectStyled(const Outcome &run, const std::string &line) {
        ASSERT_EQ(run.exitCode, 0) << line << ": " << run.err;
        expectOnlyDiagnostics(run.err, line);
        std::string error;
        auto docs = documents(run.out, error);
        ASSERT_FALSE(docs.empty()) << line << ": not JSON: " << error << "\n" << run.out;
        std::vector<std::string> problems;
        for (const auto &doc : docs)
            check(doc, "", "krvadm " + line, problems);
        for (const auto &p : problems)
            ADD_FAILURE() << p;
    }

    void SetUp() override {
        if (GetParam().driverConfig) {
            config_ = std::make_unique<ConfigRoot>();
            config_->writeConfig(kDriverConfig);
        }
    }

    // The built-in world, the walk's own event wire and file root.
    std::string environment() const {
        std::string wire = "PQD_SIM_WIRE=" + shellQuoted(dir_.path().string());
        if (!config_)
            return "env -u PQD_SIM_WORLD -u KORVAN_ROOT " + wire;
        return "env -u PQD_SIM_WORLD " + wire + " KORVAN_ROOT=" + shellQuoted(config_->path("/").string());
    }
    ScratchDir dir_;
    std::unique_ptr<ConfigRoot> config_;
};

TEST_P(KrvadmStyle, JsonOfOneStyle) {
    const Walk &walk = GetParam();
    std::unique_ptr<BackgroundCommand> background;
    if (!walk.background.empty()) {
        background = std::make_unique<BackgroundCommand>(shellQuoted(KRVADM_PATH) + " --json " + walk.background,
                                                         environment(), dir_ / "background.out");
        ASSERT_TRUE(background->waitFor("listening")) << background->finish().err;
    }
    for (const auto &line : walk.lines)
        expectStyled(krvadm("--json " + expanded(line, dir_), environment()), line);
    if (background)
        expectStyled(background->finish(), walk.background);
}

TEST_P(KrvadmStyle, PeopleGetTablesAndNoStrayText) {
    // The listener of a walk is shown as JSON only, its other lines both ways.
    for (const auto &line : GetParam().lines) {
        Outcome run = krvadm(expanded(line, dir_), environment());
        ASSERT_EQ(run.exitCode, 0) << line << ": " << run.err;
        EXPECT_FALSE(run.out.empty()) << line;
        EXPECT_FALSE(nlohmann::json::accept(run.out)) << line << ": JSON in the human output\n" << run.out;
        expectOnlyDiagnostics(run.err, line);
    }
}

// A missing adapter is a failure said on standard error, nothing on
// standard output, for each command that takes one.
TEST_P(KrvadmStyle, NoSuchAdapterIsSaidOnStandardErrorOnly) {
    std::vector<std::string> lines = GetParam().lines;
    if (!GetParam().background.empty())
        lines.push_back(GetParam().background);
    for (const auto &line : lines) {
        if (!takesAdapterFirst(commandOf(line)))
            continue;
        std::string wrong = withAdapter(expanded(line, dir_), kNoAdapter);
        for (const char *format : {"", "--json "}) {
            Outcome run = krvadm(format + wrong, environment());
            EXPECT_EQ(run.exitCode, 1) << wrong;
            EXPECT_EQ(run.out, "") << wrong;
            EXPECT_EQ(run.err.rfind(std::string("krvadm: no adapter ") + kNoAdapter, 0), 0u) << wrong << ": " << run.err;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, KrvadmStyle, ::testing::ValuesIn(walks()),
                         [](const auto &info) { return std::string(info.param.name); });

// One test, so the helps are asked for once.
TEST(KrvadmCommands, EachHasItsHelpAndIsWalked) {
    ASSERT_GE(commands().size(), 10u);
    for (const auto &command : commands()) {
        const Outcome &run = helpRun(command);
        EXPECT_EQ(run.exitCode, 0) << command;
        EXPECT_EQ(run.err, "") << command;
        EXPECT_NE(run.out.find("Usage: krvadm " + command + " [OPTIONS]"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("-h,--help"), std::string::npos) << run.out;
    }
    std::set<std::string> walked;
    for (const auto &walk : walks()) {
        for (const auto &line : walk.lines)
            walked.insert(commandOf(line));
        if (!walk.background.empty())
            walked.insert(commandOf(walk.background));
    }
    for (const auto &command : commands())
        EXPECT_TRUE(walked.contains(command)) << "krvadm " << command
                                              << " has no line in the walks of krvadm_style_test.cpp; add one";
    EXPECT_FALSE(walked.contains("")) << "a walk runs a line that names no command";
}

TEST(KrvadmCommands, TheHelpListsTheExitCodes) {
    const Outcome &run = helpRun("");
    ASSERT_EQ(run.exitCode, 0);
    for (const char *line : {"Exit status:", "  0  ", "  1  ", "  2  "})
        EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
}

// A wrong command line exits 2 and says so as krvadm, naming the command's help.
TEST(KrvadmCommands, AWrongCommandLineExits2) {
    for (const char *line : {"show", "sim link 1", "list --frobnicate", "dump 0 zz 2"}) {
        Outcome run = krvadm(line);
        EXPECT_EQ(run.exitCode, 2) << line;
        EXPECT_EQ(run.out, "") << line;
        EXPECT_EQ(run.err.rfind("krvadm: ", 0), 0u) << line << ": " << run.err;
    }
    EXPECT_NE(krvadm("sim link 1").err.find("Run krvadm sim link --help"), std::string::npos);
}

} // namespace

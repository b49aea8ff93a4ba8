// Every krvadm command, as its help lists them, walked on the built-in world:
// each has its --help, its --json output follows one schema style (snake_case
// keys, WWNs as 16 lower-case hex digits, numbers as numbers, enumerated
// words as snake_case tokens), and its diagnostics go to standard error only.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "program_text.h"
#include "support/config_root.h"
#include "support/krvadm.h"
#include "support/process.h"
#include "support/scratch.h"
#include "world/world.h"

namespace {

using korvan::test::BackgroundCommand;
using korvan::test::ConfigRoot;
using korvan::test::Outcome;
using korvan::test::krvadm;
using korvan::test::runCommand;
using korvan::test::ScratchDir;
using korvan::test::shellQuoted;
using korvan::test::writeText;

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
        {"ports",
         {"ports 2", "ports", "ports --state online", "discovered 0", "discovered 2 1", "stats 0", "stats 2 1", "stats",
          "stats --watch --interval 0.1 --count 2",
          "stats 0 --reset", "event-buffer 2"}},
        {"events", {"sim link 1 0 down"}, "events 1 --count 1 --timeout 30"},
        {"tree", {"sim tree {dir}/tree"}},
        {"state", {"sim state", "sim reset"}},
        {"diagnostics", {"diag 0", "diag 2", "dump 0 0x100 6", "restart 1 --yes"}},
        {"firmware", {"flash 0", "bootbios 0", "bootbios 0 --disable --yes"}},
        {"update",
         {"image build -o {dir}/fw.bin --program-id 0x02412211 --second-word 1 --description T2D2.20A1 --length 20000",
          "firmware 0 --yes {dir}/fw.bin", "config-region 1 16 --yes {dir}/fw.bin"}},
        {"bindings",
         {"bindings 0", "bind 0 --did 0x0000ef --target 7", "unbind 0 --did ef --target 7", "binding-support 0",
          "binding-support 0 --method wwnn --automap on", "unbind 0 --all --yes"},
         "",
         true},
        {"images",
         {"image build -o {dir}/fw.img --type functional_firmware --id 0x41 --version 2.20a1",
          "image info {dir}/fw.img",
          "image build -o {dir}/all.aif --aif --family 0xF900 --embed type=functional_firmware,id=0x41,version=2.20a1",
          "image info {dir}/all.aif"}},
        {"targets", {"targets 0", "targets 2"}},
        {"luns", {"luns", "luns --adapter 1 --binary", "luns --paths", "luns --sort size --summary"}},
        {"metrics", {"metrics"}},
        {"support", {"support {dir}/support.tar.gz"}},
        {"scsi",
         {std::string("inquiry 0 ") + kTarget, std::string("inquiry 0 ") + kTarget + " --page 0",
          std::string("inquiry 0 ") + kTarget + " --page 0x80", std::string("inquiry 0 ") + kTarget + " --page 0x83",
          std::string("report-luns 0 ") + kTarget, std::string("capacity 0 ") + kTarget + " 1"}},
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

// The words one option of a command takes, as its help lists them
// ("--method TEXT:{wwpn,wwnn,did}").
std::set<std::string> helpChoices(const std::string &command, const std::string &option) {
    std::smatch m;
    std::string text = help(command);
    std::set<std::string> words;
    if (!std::regex_search(text, m, std::regex("\\s" + option + R"( TEXT:\{([^}]*)\})")))
        return words;
    std::istringstream list(m[1].str());
    for (std::string word; std::getline(list, word, ',');)
        words.insert(word);
    return words;
}

// ---- the style ----

const std::regex kSnakeCase("[a-z][a-z0-9]*(_[a-z0-9]+)*");
const std::regex kToken("[a-z0-9]+(_[a-z0-9]+)*"); // "8g", "n_port"
const std::regex kWwn("[0-9a-f]{16}");
const std::regex kHexText("0[xX][0-9a-fA-F]+");
const std::regex kSeparatedBytes("([0-9a-fA-F]{2}[: ])+[0-9a-fA-F]{2}");
const std::regex kDigits("[0-9]+");

bool isWwnKey(const std::string &key) { return key == "wwn" || key.ends_with("_wwn") || key == "fabric_name"; }
// 64-bit identifiers: 16 hexadecimal digits as text, since JSON readers
// keep only 53 bits of a number.
bool is64BitIdKey(const std::string &key) { return key == "fcp_lun" || key.ends_with("_fcp_lun"); }
constexpr uint64_t kLargestExactNumber = uint64_t{1} << 53;

// Keys whose values are words of a fixed set.
const std::set<std::string> kEnumerated = {
    "port_type", "port_state", "speed",     "supported_speeds", "supported_fc4_types", "active_fc4_types",
    "adapter_state", "self_test", "kind",  "checksum_kind",    "boot_bios",           "slot",
    "type",      "event",      "peripheral_type", "qualifier", "association",         "addressing",
    "link",      "status",     "method"};

// Keys of text the devices report, which may be all digits ("0531").
const std::set<std::string> kFreeText = {"revision", "serial_number", "product", "vendor", "description",
                                         "identifier"};

// The same thing has the same word in every command: where a command shows
// one of these things, its word is one that the command line takes for it.
struct Vocabulary {
    std::set<std::string> commands;
    std::set<std::string> keys;
    const char *what;
    std::function<bool(const std::string &)> takes;
};

const std::vector<Vocabulary> &vocabularies() {
    static const std::vector<Vocabulary> all = {
        {{"flash", "bootbios", "firmware", "image info"},
         {"type", "slot"},
         "a program type that image build --type does not take",
         [](const std::string &word) { return korvan::imagebuild::parseProgramType(word).has_value(); }},
        {{"bindings", "bind", "unbind", "binding-support"},
         {"type", "method"},
         "a binding type that binding-support --method does not take",
         [](const std::string &word) { return helpChoices("binding-support", "--method").contains(word); }},
        {{"image info"},
         {"checksum_kind"},
         "a checksum kind that image build --checksum-kind does not take",
         [](const std::string &word) { return helpChoices("image build", "--checksum-kind").contains(word); }},
        {{"list", "show", "ports", "discovered", "stats", "luns", "event-buffer", "events", "support", "targets"},
         {"port_state", "path_state"},
         "a port state that is none of the words of ports --state",
         [](const std::string &word) { return helpChoices("ports", "--state").contains(word); }},
        {{"sim link"},
         {"link"},
         "a link state that sim link does not take",
         [](const std::string &word) { return helpChoices("sim link", "STATE").contains(word); }},
    };
    return all;
}

void check(const nlohmann::json &value, const std::string &key, const std::string &command, const std::string &where,
           std::vector<std::string> &problems) {
    auto problem = [&](const std::string &what) { problems.push_back(where + ": " + what + ": " + value.dump()); };
    if (value.is_object()) {
        for (const auto &[k, v] : value.items()) {
            if (!std::regex_match(k, kSnakeCase))
                problems.push_back(where + ": key \"" + k + "\" is not snake_case");
            check(v, k, command, where + "." + k, problems);
        }
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i)
            check(value[i], key, command, where + "[" + std::to_string(i) + "]", problems);
    } else if (value.is_string()) {
        const std::string text = value.get<std::string>();
        if (text.empty())
            problem("an empty text where a missing value is null");
        if (isWwnKey(key) || is64BitIdKey(key)) {
            if (!std::regex_match(text, kWwn))
                problem("a WWN or 64-bit identifier that is not 16 lower-case hex digits");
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
        for (const Vocabulary &v : vocabularies())
            if (v.commands.contains(command) && v.keys.contains(key) && !v.takes(text))
                problem(v.what);
    } else if ((isWwnKey(key) || is64BitIdKey(key)) && !value.is_null()) {
        problem("a WWN or 64-bit identifier that is no string");
    } else if (value.is_number_unsigned() && value.get<uint64_t>() > kLargestExactNumber) {
        problem("a number above 2^53, which JSON readers cannot hold exactly");
    } else if (value.is_number_integer() && value.get<int64_t>() < -static_cast<int64_t>(kLargestExactNumber)) {
        problem("a number below -2^53, which JSON readers cannot hold exactly");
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

// The built-in world with its free texts (model names, descriptions,
// symbolic names) made of what a terminal acts on: a screen clear, a
// carriage return and a C1 control; written into `dir`.
constexpr const char *kHostileText = "\x1b[2J\r\xc2\x9b";
const std::set<std::string> kHostileKeys = {"model", "model_description", "node_symbolic_name", "symbolic_name",
                                            "description"};

void poison(nlohmann::json &value) {
    if (value.is_object()) {
        for (auto &[key, v] : value.items()) {
            if (kHostileKeys.contains(key) && v.is_string())
                v = v.get<std::string>().substr(0, 1) + kHostileText;
            else
                poison(v);
        }
    } else if (value.is_array()) {
        for (auto &v : value)
            poison(v);
    }
}

std::string hostileWorld(const ScratchDir &dir) {
    auto world = nlohmann::json::parse(pqdsim::defaultWorldText());
    poison(world);
    std::filesystem::path file = dir / "hostile-world.json";
    writeText(file, world.dump());
    return file.string();
}

// Where the text holds a control character a terminal would act on (C0
// but the line feed, DEL, C1 in UTF-8); npos when it holds none.
std::size_t firstControl(const std::string &text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        bool c1 = c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
        if ((c < 0x20 && c != '\n') || c == 0x7F || c1)
            return i;
    }
    return std::string::npos;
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
            check(doc, "", commandOf(line), "krvadm " + line, problems);
        for (const auto &p : problems)
            ADD_FAILURE() << p;
    }

    void SetUp() override {
        if (GetParam().driverConfig) {
            config_ = std::make_unique<ConfigRoot>();
            config_->writeConfig(kDriverConfig);
        }
    }

    // The built-in world (or the world file given), the walk's own event
    // wire and file root.
    std::string environment(const std::string &world = "") const {
        std::string env = std::string("env") + (world.empty() ? " -u PQD_SIM_WORLD" : "") +
                          (config_ ? "" : " -u KORVAN_ROOT") + " PQD_SIM_WIRE=" + shellQuoted(dir_.path().string());
        if (!world.empty())
            env += " PQD_SIM_WORLD=" + shellQuoted(world);
        if (config_)
            env += " KORVAN_ROOT=" + shellQuoted(config_->path("/").string());
        return env;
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

// Every line fits 100 columns unless --wide asks for every column; the
// metrics are the exposition format that Prometheus reads, not a table.
TEST_P(KrvadmStyle, LinesFitOneHundredColumns) {
    for (const auto &line : GetParam().lines) {
        if (commandOf(line) == "metrics")
            continue;
        Outcome run = krvadm(expanded(line, dir_), environment());
        ASSERT_EQ(run.exitCode, 0) << line << ": " << run.err;
        std::istringstream in(run.out);
        for (std::string text; std::getline(in, text);) {
            std::size_t columns = std::count_if(text.begin(), text.end(), [](char c) {
                return (static_cast<unsigned char>(c) & 0xC0) != 0x80; // UTF-8 continuation bytes take none
            });
            EXPECT_LE(columns, 100u) << "krvadm " << line << ":\n" << text;
        }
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

// Text that other hosts and files control (model names, image descriptions,
// the symbolic names of the fabric) reaches people with its control
// characters escaped, in every command; JSON keeps it as it is.
TEST_P(KrvadmStyle, UntrustedTextReachesPeopleEscaped) {
    std::string world = hostileWorld(dir_);
    for (const auto &line : GetParam().lines) {
        Outcome run = krvadm(expanded(line, dir_), environment(world));
        EXPECT_EQ(run.exitCode, 0) << line << ": " << run.err;
        for (const auto *stream : {&run.out, &run.err})
            EXPECT_EQ(firstControl(*stream), std::string::npos)
                << line << ": a raw control character at " << firstControl(*stream) << ":\n" << *stream;
    }
}

// Results that cannot be written fail the command (exit 1) and say so;
// diagnostics that cannot be written are dropped, and the command goes on.
TEST_P(KrvadmStyle, OutputThatCannotBeWrittenNeverAborts) {
    struct Variant {
        const char *redirection;
        int exitCode;
        const char *said; // on standard error, when it can be read
    };
    const Variant variants[] = {{">/dev/full", 1, "cannot write the results to standard output: No space left"},
                                {">&-", 1, "cannot write the results to standard output: Bad file descriptor"},
                                {"2>/dev/full", 0, ""},
                                {"2>&-", 0, ""}};
    for (const Variant &v : variants)
        for (const auto &line : GetParam().lines) {
            // In a shell of its own, so that the redirection of standard
            // error is the command's own.
            std::string command = shellQuoted(KRVADM_PATH) + " " + expanded(line, dir_) + " " + v.redirection;
            Outcome run = runCommand("sh -c " + shellQuoted(command), environment());
            EXPECT_EQ(run.exitCode, v.exitCode) << line << " " << v.redirection << ": " << run.err;
            EXPECT_NE(run.err.find(v.said), std::string::npos) << line << " " << v.redirection << ": " << run.err;
            if (v.exitCode == 0) {
                EXPECT_FALSE(run.out.empty()) << line << " " << v.redirection;
            }
        }
}

// A reader that went away (krvadm list | head -1, the pipe closed before a
// word is read) ends the command quietly, killed by SIGPIPE as coreutils are
// (status 141 in a shell), with no word of the pipe, as JSON and for people.
TEST_P(KrvadmStyle, AClosedPipeEndsTheCommandQuietly) {
    for (const char *format : {"", "--json "})
        for (const auto &line : GetParam().lines) {
            std::string command = "exec " + environment() + " " + shellQuoted(KRVADM_PATH) + " " + format +
                                  expanded(line, dir_) + " 2>" + shellQuoted((dir_ / "closed.err").string());
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            close(ends[0]);
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                dup2(ends[1], STDOUT_FILENO);
                execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
                _exit(127);
            }
            close(ends[1]);
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE)
                << format << line << ": status " << status << ", " << korvan::test::readText(dir_ / "closed.err");
            // Its own diagnostics, but not a word of the pipe.
            EXPECT_EQ(korvan::test::readText(dir_ / "closed.err").find("results"), std::string::npos)
                << format << line;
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

TEST(KrvadmCommands, TheMainHelpAloneListsTheExitCodes) {
    const Outcome &run = helpRun("");
    ASSERT_EQ(run.exitCode, 0);
    for (const char *line : {"Exit status:", "  0  ", "  1  ", "  2  "})
        EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
    for (const auto &command : commands())
        EXPECT_EQ(help(command).find("Exit status:"), std::string::npos) << command;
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

// krvadm help [COMMAND] shows what --help shows.
TEST(KrvadmCommands, HelpNamesTheCommand) {
    for (const std::string command : {"", "list", "sim link", "image build"}) {
        Outcome run = krvadm("help " + command);
        EXPECT_EQ(run.exitCode, 0) << command << ": " << run.err;
        EXPECT_EQ(run.out, help(command)) << command;
    }
}

struct UnknownWord {
    const char *line;
    const char *message;
};

// An unknown command or option is named, with the nearest one.
TEST(KrvadmCommands, UnknownWordsAreNamedWithTheNearestOne) {
    const UnknownWord cases[] = {
        {"lsit", "krvadm: unknown command \"lsit\", did you mean \"list\"?\n"},
        {"disc 0", "krvadm: unknown command \"disc\", did you mean \"discovered\"?\n"},
        {"bnid 0", "krvadm: unknown command \"bnid\", did you mean \"bind\"?\n"},
        {"sim lnik 1 0 up", "krvadm: unknown command \"lnik\", did you mean \"link\"?\n"},
        {"image bulid", "krvadm: unknown command \"bulid\", did you mean \"build\"?\n"},
        {"help lsit", "krvadm: unknown command \"lsit\", did you mean \"list\"?\n"},
        {"frobnicate", "krvadm: unknown command \"frobnicate\"\n"},
        {"list --jsn", "krvadm: unknown option \"--jsn\" for krvadm list, did you mean \"--json\"?\n"},
        {"events 0 --cuont 1", "krvadm: unknown option \"--cuont\" for krvadm events, did you mean \"--count\"?\n"},
        {"list extra", "krvadm: krvadm list takes no argument \"extra\"\n"},
        {"--yes restart 0", "krvadm: option \"--yes\" of krvadm restart goes after the command's name: krvadm "
                            "restart --yes ...\n"},
    };
    for (const auto &c : cases) {
        Outcome run = krvadm(c.line);
        EXPECT_EQ(run.exitCode, 2) << c.line;
        EXPECT_EQ(run.out, "") << c.line;
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << c.line << ": " << run.err;
    }
}

// -o json is --json; -V names the versions.
TEST(KrvadmCommands, OutputFormatAndVersion) {
    for (const char *line : {"list", "flash 0", "targets 1"}) {
        Outcome json = krvadm(std::string("--json ") + line), o = krvadm(std::string(line) + " -o json");
        EXPECT_EQ(o.exitCode, 0) << line << ": " << o.err;
        EXPECT_EQ(o.out, json.out) << line;
        EXPECT_EQ(krvadm(std::string(line) + " -o normal").out, krvadm(line).out) << line;
    }
    EXPECT_EQ(krvadm("list -o yaml").exitCode, 2);
    EXPECT_EQ(krvadm("list --json -o normal").exitCode, 2);
    for (const char *flag : {"-V", "--version"}) {
        Outcome run = krvadm(flag);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(^krvadm \d+\.\d+\.\d+\n)"))) << run.out;
        EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(\nlibrary: \d+\.\d+\.\d+ /\S*libkorvanhbaapi\.so)")))
            << run.out;
        EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(\nadapter access library: \d+\.\d+\.\d+ /\S*libpqd\.so)")))
            << run.out;
        EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(\n/etc/hba\.conf: (lists|does not list) the library)")))
            << run.out;
    }
    // As JSON, whichever comes first; the same versions.
    for (const char *line : {"--json -V", "-V --json", "-o json --version"}) {
        Outcome run = krvadm(line);
        ASSERT_EQ(run.exitCode, 0) << line << ": " << run.err;
        ASSERT_TRUE(nlohmann::json::accept(run.out)) << line << ": " << run.out;
        auto versions = nlohmann::json::parse(run.out);
        EXPECT_TRUE(std::regex_match(versions["krvadm"]["version"].get<std::string>(), std::regex(R"(\d+\.\d+\.\d+)")))
            << run.out;
        EXPECT_NE(versions["library"]["file"].get<std::string>().find("libkorvanhbaapi.so"), std::string::npos);
        EXPECT_NE(versions["adapter_access_library"]["file"].get<std::string>().find("libpqd.so"), std::string::npos);
        EXPECT_EQ(versions["adapter_access_library"]["simulator"], true);
        EXPECT_TRUE(versions["hba_conf"]["lists_library"].is_boolean()) << run.out;
    }
}

// krvadm alone is a command line without its command: the commands it has,
// on standard error, and status 2.
TEST(KrvadmCommands, AloneShowsTheCommands) {
    for (const char *line : {"", "--json"}) {
        Outcome run = krvadm(line);
        EXPECT_EQ(run.exitCode, 2) << line;
        EXPECT_EQ(run.out, "") << line;
        EXPECT_EQ(run.err.rfind("krvadm: give a command\n", 0), 0u) << line << ": " << run.err;
        for (const auto &command : commands())
            if (command.find(' ') == std::string::npos) {
                EXPECT_NE(run.err.find("\n  " + command + " "), std::string::npos) << command << " not listed";
            }
    }
}

// ---- numbers: every numeric option of every command has its range ----

// The numeric options of a command, as its help shows them ("--count
// NUMBER ... (1 to 4294967295)"), with their type and range.
struct NumericOption {
    std::string name, type, min, max;
};

std::vector<NumericOption> numericOptions(const std::string &command) {
    std::vector<NumericOption> out;
    std::string text = help(command);
    std::regex option(R"(\n  (?:-\w,)?(--[\w-]+|[A-Z][A-Z0-9-]*) (NUMBER|SECONDS)\b([^\n]*(?:\n {6,}[^\n]*)?))");
    std::regex range(R"(\((-?[\d.]+) to (-?[\d.]+)\))");
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) {
        std::smatch m;
        std::string rest = (*it)[3];
        NumericOption o{(*it)[1], (*it)[2], "", ""};
        if (std::regex_search(rest, m, range)) {
            o.min = m[1];
            o.max = m[2];
        }
        out.push_back(o);
    }
    return out;
}

// Where each numeric option is tried: "{}" stands for the value, "{dir}"
// for a scratch directory.
const std::map<std::pair<std::string, std::string>, std::string> kNumericLines = {
    {{"discovered", "PORT"}, "discovered 0 {}"},
    {{"stats", "PORT"}, "stats 0 {}"},
    {{"stats", "--interval"}, "stats 0 --watch --count 1 --interval {}"},
    {{"stats", "--count"}, "stats 0 --watch --interval 0.1 --count {}"},
    {{"sim link", "PORT"}, "sim link 0 {} up"},
    {{"dump", "ADDRESS"}, "dump 0 {} 1"},
    {{"dump", "WORDS"}, "dump 0 0 {}"},
    {{"config-region", "REGION"}, "config-region 0 {} {dir}/none --yes"},
    {{"firmware", "--keep-backups"}, "firmware 0 {dir}/none --dry-run --keep-backups {}"},
    {{"events", "--count"}, "events 0 --count {}"},
    {{"events", "--timeout"}, "events 0 --timeout {}"},
    {{"inquiry", "--page"}, std::string("inquiry 0 ") + kTarget + " --page {}"},
    {{"bind", "--target"}, "bind 0 --did 1 --target {}"},
    {{"unbind", "--target"}, "unbind 0 --did 1 --target {}"},
    {{"image build", "--program-id"}, "image build -o {dir}/never --program-id {}"},
    {{"image build", "--id"}, "image build -o {dir}/never --type 2 --version 1.00 --id {}"},
    {{"image build", "--second-word"}, "image build -o {dir}/never --program-id 1 --second-word {}"},
    {{"image build", "--length"}, "image build -o {dir}/never --program-id 1 --length {}"},
    {{"image build", "--link-address"}, "image build -o {dir}/never --program-id 1 --link-address {}"},
    {{"image build", "--length-word"}, "image build -o {dir}/never --program-id 1 --length-word {}"},
    {{"image build", "--file-length-delta"}, "image build -o {dir}/never --program-id 1 --file-length-delta {}"},
    {{"image build", "--base"}, "image build -o {dir}/never --aif --base {}"},
    {{"image build", "--data-size"}, "image build -o {dir}/never --aif --data-size {}"},
    {{"image build", "--rw-size"}, "image build -o {dir}/never --aif --rw-size {}"},
    {{"image build", "--family"}, "image build -o {dir}/never --aif --family {}"},
    {{"image build", "--family-word"}, "image build -o {dir}/never --aif --family-word {}"},
};

// The options every odd form of a value is tried on: one of each kind of
// value the command line parses them into (a count, an optional byte, a
// signed delta, a positional port, seconds). The others are tried empty
// and just outside their range.
const std::set<std::pair<std::string, std::string>> kOddFormsTried = {
    {"events", "--count"}, {"inquiry", "--page"}, {"image build", "--file-length-delta"},
    {"stats", "PORT"},     {"events", "--timeout"}};

// The values just outside the option's range, in decimal.
std::vector<std::string> pastTheEnds(const NumericOption &o) {
    std::vector<std::string> values;
    if (o.type != "NUMBER") {
        values.push_back(std::to_string(std::stod(o.max) * 10));
        values.push_back(std::stod(o.min) > 0 ? "0" : "-1");
        return values;
    }
    bool negative = o.min.starts_with('-');
    if (o.max != std::to_string(UINT64_MAX) && o.max != std::to_string(INT64_MAX))
        values.push_back(std::to_string(std::stoull(o.max) + 1));
    if (negative)
        values.push_back("-" + std::to_string(std::stoull(o.min.substr(1)) + 1));
    else if (o.min == "0")
        values.push_back("-1");
    else
        values.push_back(std::to_string(std::stoull(o.min) - 1));
    return values;
}

// Values no numeric option takes.
std::vector<std::string> oddValues(const std::string &command, const NumericOption &o) {
    std::vector<std::string> values = pastTheEnds(o);
    values.push_back("");
    if (!kOddFormsTried.contains({command, o.name}))
        return values;
    values.insert(values.end(), {"x", "nan", "inf", "-inf", "0x", "0xg", "1e10", "1 ", " 1", "1,5",
                                 "18446744073709551616", "99999999999999999999999999"});
    if (o.type == "NUMBER")
        values.insert(values.end(), {"1.5", "0x10000000000000000"});
    else
        values.insert(values.end(), {"0x10", "1e1", "-1"});
    return values;
}

TEST(KrvadmCommands, NumericOptionsTakeOnlyNumbersInTheirRange) {
    ScratchDir dir;
    std::size_t options = 0;
    for (const auto &command : commands())
        for (const NumericOption &o : numericOptions(command)) {
            ++options;
            EXPECT_FALSE(o.min.empty() || o.max.empty()) << "krvadm " << command << " " << o.name
                                                         << ": its help does not say its range";
            auto line = kNumericLines.find({command, o.name});
            if (line == kNumericLines.end()) {
                ADD_FAILURE() << "krvadm " << command << " " << o.name
                              << " has no line in kNumericLines of krvadm_style_test.cpp; add one";
                continue;
            }
            for (const std::string &value : oddValues(command, o)) {
                std::string args = expanded(line->second, dir);
                args.replace(args.find("{}"), 2, shellQuoted(value));
                Outcome run = krvadm(args, "env -u KORVAN_ROOT -u PQD_SIM_WORLD");
                EXPECT_EQ(run.exitCode, 2) << args << ": " << run.err;
                EXPECT_EQ(run.out, "") << args;
                EXPECT_EQ(run.err.rfind("krvadm: ", 0), 0u) << args << ": " << run.err;
            }
        }
    EXPECT_GE(options, kNumericLines.size()) << "a line of kNumericLines names an option no command has";
    for (const auto &[command, option] : kOddFormsTried)
        EXPECT_TRUE(kNumericLines.contains({command, option})) << command << " " << option;
}

// Each numeric option takes both ends of the range its help gives. The
// line ends in an unknown option, which the command line is refused for once
// the values are read: so a refusal of the value itself shows, and nothing
// runs (a count or a timeout at its top would run for ever).
TEST(KrvadmCommands, NumericOptionsTakeBothEndsOfTheirRange) {
    ScratchDir dir;
    for (const auto &command : commands())
        for (const NumericOption &o : numericOptions(command)) {
            auto line = kNumericLines.find({command, o.name});
            if (line == kNumericLines.end())
                continue; // NumericOptionsTakeOnlyNumbersInTheirRange says so
            for (const std::string &value : {o.min, o.max}) {
                std::string args = expanded(line->second, dir);
                args.replace(args.find("{}"), 2, shellQuoted(value));
                Outcome run = krvadm(args + " --no-such-option", "env -u KORVAN_ROOT -u PQD_SIM_WORLD");
                EXPECT_EQ(run.exitCode, 2) << args << ": " << run.err;
                EXPECT_EQ(run.err.rfind("krvadm: unknown option \"--no-such-option\"", 0), 0u)
                    << args << " refuses " << value << ": " << run.err;
            }
        }
}

// ---- what changes adapters or bindings ----

// Each destructive command (the ones with --yes) as the walk runs it: it
// asks on a terminal, and refuses where none is to ask on.
// Files are named under the file root (KORVAN_ROOT), as the library opens
// them; krvadm firmware reads its FILE itself, from the path given ({root}:
// the file root's place on the host).
const std::map<std::string, std::string> kDestructiveLines = {
    {"firmware", "firmware 0 {root}/images/fw.bin"},
    {"config-region", "config-region 0 4 /images/zeros.bin"},
    {"restart", "restart 1"},
    {"bootbios", "bootbios 0 --disable"},
    {"unbind", "unbind --all 0"},
};

class KrvadmDestructive : public ::testing::Test {
  protected:
    void SetUp() override {
        config_.writeFile("/images/zeros.bin", std::string(68, '\0'));
        ASSERT_EQ(krvadm("image build -o " + shellQuoted(config_.path("/images/fw.bin").string()) +
                         " --program-id 0x02412211 --second-word 1 --length 20000")
                      .exitCode,
                  0);
    }
    std::string environment() const {
        return "env -u PQD_SIM_WORLD KORVAN_ROOT=" + shellQuoted(config_.path("/").string());
    }
    // On a terminal, with `answer` typed.
    Outcome onTerminal(const std::string &args, const std::string &answer) {
        std::string command = shellQuoted(KRVADM_PATH) + " " + args + "; echo \"exit $?\"";
        return runCommand("printf " + shellQuoted(answer + "\\n") + " | script -qec " + shellQuoted(command) +
                              " /dev/null",
                          environment());
    }
    ConfigRoot config_;
};

TEST_F(KrvadmDestructive, EveryOneAsksFirstAndGoesOnOnlyWhenTold) {
    for (const auto &command : commands()) {
        if (help(command).find("-y,--yes") == std::string::npos)
            continue;
        auto found = kDestructiveLines.find(command);
        if (found == kDestructiveLines.end()) {
            ADD_FAILURE() << "krvadm " << command << " has no line in kDestructiveLines of krvadm_style_test.cpp";
            continue;
        }
        std::string line = found->second;
        if (auto at = line.find("{root}"); at != std::string::npos)
            line.replace(at, std::string_view("{root}").size(), config_.path("/").string());
        config_.writeConfig(kDriverConfig);
        Outcome refused = krvadm(line + " </dev/null", environment());
        EXPECT_EQ(refused.exitCode, 2) << line << ": " << refused.err;
        EXPECT_EQ(refused.out, "") << line;
        EXPECT_TRUE(std::regex_search(refused.err, std::regex("^krvadm: this .*adapter \\d+ \\(Korvan-.*\\).*; "
                                                                "standard input is no terminal to confirm it on: "
                                                                "give --yes to go ahead\n$")))
            << line << ": " << refused.err;
        // Just Enter is no, as the capital N says.
        for (const char *answer : {"n", ""}) {
            Outcome no = onTerminal(line, answer);
            EXPECT_NE(no.out.find("Go on? [y/N]"), std::string::npos) << line << ": " << no.out;
            EXPECT_NE(no.out.find("krvadm: nothing was changed"), std::string::npos)
                << line << " answered \"" << answer << "\": " << no.out;
            EXPECT_NE(no.out.find("exit 1"), std::string::npos) << line << ": " << no.out;
            EXPECT_EQ(config_.configText(), kDriverConfig) << line;
        }
        Outcome yes = onTerminal(line, "y");
        EXPECT_NE(yes.out.find("exit 0"), std::string::npos) << line << ": " << yes.out;
        EXPECT_EQ(krvadm(line + " --yes", environment()).exitCode, 0) << line;
    }
}

// Each command with --dry-run shows the change as a diff of the driver
// configuration and leaves every file as it was.
const std::vector<std::string> kDryRunLines = {
    "bind 0 --did 0x0000ef --target 7 --dry-run",
    "unbind 0 --wwpn 2000000000000001 --target 0 --dry-run",
    "unbind --all 0 --dry-run",
    "binding-support 0 --method did --automap off --dry-run",
};

std::set<std::string> filesUnder(const std::filesystem::path &root) {
    std::set<std::string> files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root))
        files.insert(entry.path().string());
    return files;
}

TEST(KrvadmDryRun, EveryOneShowsTheDiffAndChangesNothing) {
    ConfigRoot config;
    config.writeConfig(kDriverConfig);
    std::string env = "env -u PQD_SIM_WORLD KORVAN_ROOT=" + shellQuoted(config.path("/").string());
    std::set<std::string> tried;
    auto files = filesUnder(config.path("/"));
    for (const auto &line : kDryRunLines) {
        tried.insert(commandOf(line));
        for (const char *format : {"", " --json"}) {
            Outcome run = krvadm(line + format, env);
            EXPECT_EQ(run.exitCode, 0) << line << ": " << run.err;
            std::string diff = *format ? nlohmann::json::parse(run.out)["diff"].get<std::string>() : run.out;
            EXPECT_NE(diff.find("--- /etc/drivers/ravn.conf\n+++ /etc/drivers/ravn.conf\n@@ -"), std::string::npos)
                << line << format << ":\n" << run.out;
            EXPECT_EQ(config.configText(), kDriverConfig) << line;
            EXPECT_EQ(filesUnder(config.path("/")), files) << line << ": a file made or left";
        }
    }
    // krvadm firmware's dry run shows the update's plan (krvadm_update_test.cpp).
    for (const auto &command : commands())
        if (help(command).find("--dry-run") != std::string::npos && command != "firmware") {
            EXPECT_TRUE(tried.contains(command)) << "krvadm " << command
                                                 << " has no line in kDryRunLines of krvadm_style_test.cpp";
        }
}

} // namespace

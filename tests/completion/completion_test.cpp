// Bash completion of krvadm and korvan-hbaconf: the completion script loaded
// into a real bash (with bash-completion, as installed systems have it, and
// without), its function called on the words as bash splits them; and every
// command, sub-command and option of krvadm's help completed from its first
// letters, so that the completion follows the command table.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/scratch.h"
#include "world/world.h"

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

using korvan::test::Outcome;
using korvan::test::runCommand;
using korvan::test::ScratchDir;
using korvan::test::shellQuoted;
using korvan::test::writeText;

constexpr const char *kBashCompletion = "/usr/share/bash-completion/bash_completion";
// The built-in world of the simulated adapters, whatever the test's environment.
constexpr const char *kBuiltInWorld = "env -u PQD_SIM_WORLD -u KORVAN_ROOT ";

std::set<std::string> lines(const std::string &text) {
    std::set<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        found.insert(line);
    return found;
}

// Calls the completion function in bash on `words` (the first is the tool
// being completed, the last the word under the cursor) and gives COMPREPLY.
// `line` is the command line when bash split it other than at blanks.
Outcome completeInBash(const std::vector<std::string> &words, std::string line, bool withBashCompletion) {
    if (line.empty())
        for (const std::string &word : words)
            line += (line.empty() ? "" : " ") + word;
    std::string script;
    if (withBashCompletion)
        script += std::string(". ") + kBashCompletion + "\n";
    script += ". " + shellQuoted(KORVAN_COMPLETION_SCRIPT) + "\nCOMP_WORDS=(";
    for (const std::string &word : words)
        script += " " + shellQuoted(word);
    script += " )\nCOMP_CWORD=" + std::to_string(words.size() - 1) + "\nCOMP_LINE=" + shellQuoted(line) +
              "\nCOMP_POINT=${#COMP_LINE}\n_korvan_complete\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    ScratchDir dir;
    writeText(dir / "complete.bash", script);
    return runCommand(std::string(kBuiltInWorld) + "bash --norc --noprofile " + shellQuoted((dir / "complete.bash").string()));
}

struct BashCase {
    const char *name;
    std::vector<std::string> words; // after the tool; "@DIR@" is a scratch directory
    const char *line;               // as typed after the tool, when bash split it at other characters
    std::set<std::string> expected;
    bool hbaconf = false;           // korvan-hbaconf instead of krvadm
};

std::ostream &operator<<(std::ostream &os, const BashCase &c) { return os << c.name; }

const std::set<std::string> kAdapters{"0", "1", "2", "3", "Korvan-KV4100-1", "Korvan-KV8200-2", "Korvan-KV9402-3",
                                      "Korvan-KV9402-4"};

class BashCompletion : public ::testing::TestWithParam<BashCase> {
  protected:
    void SetUp() override {
        if (!fs::exists(kBashCompletion))
            GTEST_SKIP() << "bash-completion is not installed (apt-get install bash-completion)";
        fs::create_directory(dir_ / "images");
        writeText(dir_ / "images" / "kv9402.prg", "");
        writeText(dir_ / "hba.conf", "com.example.one\t/usr/lib/one.so\n# com.example.gone /x.so\n"
                                     "com.example.two /usr/lib/two.so\n");
    }
    std::string replaced(std::string word) const {
        for (auto at = word.find("@DIR@"); at != std::string::npos; at = word.find("@DIR@"))
            word.replace(at, 5, dir_.path().string());
        return word;
    }
    ScratchDir dir_;
};

TEST_P(BashCompletion, CompletesTheWordUnderTheCursor) {
    const BashCase &c = GetParam();
    std::string tool = c.hbaconf ? HBACONF_PATH : KRVADM_PATH;
    std::vector<std::string> words{tool};
    for (const std::string &word : c.words)
        words.push_back(replaced(word));
    std::string line = *c.line ? tool + " " + replaced(c.line) : "";
    Outcome run = completeInBash(words, line, true);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::set<std::string> expected;
    for (const std::string &word : c.expected)
        expected.insert(replaced(word));
    EXPECT_EQ(lines(run.out), expected) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Words, BashCompletion,
    ::testing::Values(
        BashCase{"command", {"li"}, "", {"list"}},
        BashCase{"commands_of_one_prefix", {"bi"}, "", {"bind", "binding-support", "bindings"}},
        BashCase{"sub_command", {"sim", ""}, "", {"link", "reset", "state", "tree"}},
        BashCase{"option_of_a_command", {"binding-support", "0", "--au"}, "", {"--automap"}},
        BashCase{"global_option_after_the_command", {"list", "--js"}, "", {"--json"}},
        BashCase{"fixed_values_of_an_option", {"binding-support", "0", "--method", ""}, "", {"wwpn", "wwnn", "did"}},
        BashCase{"value_after_equals", {"binding-support", "0", "--automap=o"}, "", {"--automap=on", "--automap=off"}},
        BashCase{"adapter_index_and_name", {"show", ""}, "", kAdapters},
        BashCase{"adapter_name", {"firmware", "Korvan-KV8"}, "", {"Korvan-KV8200-2"}},
        BashCase{"adapter_after_an_option", {"--json", "unbind", "--all", "Korvan-KV41"}, "", {"Korvan-KV4100-1"}},
        BashCase{"adapter_of_an_option", {"luns", "--adapter", ""}, "", kAdapters},
        BashCase{"port_of_the_adapter", {"sim", "link", "Korvan-KV9402-3", ""}, "", {"0", "1"}},
        BashCase{"fixed_positional_value", {"sim", "link", "2", "1", ""}, "", {"up", "down"}},
        // bash splits at the colons; the completion rejoins the WWN and
        // offers what follows the last colon.
        BashCase{"target_wwn", {"inquiry", "1", "50", ":", "06"}, "inquiry 1 50:06", {"06:01:69:41:e0:00:10"}},
        BashCase{"file", {"firmware", "0", "@DIR@/images/kv"}, "", {"@DIR@/images/kv9402.prg"}},
        BashCase{"directory", {"sim", "tree", "@DIR@/ima"}, "", {"@DIR@/images"}},
        BashCase{"hbaconf_commands", {""}, "", {"add", "list", "remove"}, true},
        BashCase{"hbaconf_registered_names", {"--file", "@DIR@/hba.conf", "remove", "com."}, "",
                 {"com.example.one", "com.example.two"}, true}),
    [](const auto &info) { return std::string(info.param.name); });

// Without bash-completion (a minimal system) the script still completes
// from the words bash gives.
TEST(BashCompletionAlone, CompletesCommandsAndAdapters) {
    Outcome commands = completeInBash({KRVADM_PATH, "con"}, "", false);
    ASSERT_EQ(commands.exitCode, 0) << commands.err;
    EXPECT_EQ(lines(commands.out), std::set<std::string>{"config-region"}) << commands.err;
    Outcome adapters = completeInBash({KRVADM_PATH, "diag", ""}, "", false);
    EXPECT_EQ(lines(adapters.out), kAdapters) << adapters.err;
}

// --- the whole command table ---

// The names in a block of a help text ("Subcommands:", "Options:"): the
// first word of each entry, every name of an option ("-o,--output").
std::vector<std::string> helpNames(const std::string &help, const std::string &block) {
    std::vector<std::string> names;
    std::istringstream in(help);
    bool inBlock = false;
    for (std::string line; std::getline(in, line);) {
        if (line == block) {
            inBlock = true;
        } else if (inBlock && line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ') {
            std::string first = line.substr(2, line.find(' ', 2) - 2);
            std::istringstream each(first);
            for (std::string name; std::getline(each, name, ',');)
                names.push_back(name);
        } else if (inBlock && !line.empty() && line[0] != ' ') {
            inBlock = false;
        }
    }
    return names;
}

std::set<std::string> answer(const std::string &words) {
    Outcome run = runCommand(std::string(kBuiltInWorld) + shellQuoted(KRVADM_PATH) + " --complete " + words);
    EXPECT_EQ(run.exitCode, 0) << words << ": " << run.err;
    return lines(run.out);
}

// Each command and option in the help, from its first letters, leads to it.
void expectTheHelpCompletes(const std::string &command) {
    Outcome help = runCommand(shellQuoted(KRVADM_PATH) + " " + command + " --help");
    ASSERT_EQ(help.exitCode, 0) << command << ": " << help.err;
    std::string words = command.empty() ? "" : command + " ";
    for (const std::string &option : helpNames(help.out, "Options:"))
        EXPECT_TRUE(answer(words + shellQuoted(option.substr(0, 2))).count(option))
            << "krvadm " << command << " " << option.substr(0, 2) << " does not offer " << option;
    for (const std::string &sub : helpNames(help.out, "Subcommands:")) {
        EXPECT_TRUE(answer(words + shellQuoted(sub.substr(0, 1))).count(sub))
            << "krvadm " << command << " " << sub.substr(0, 1) << " does not offer " << sub;
        expectTheHelpCompletes(words + sub);
    }
}

TEST(CompletionOfTheCommandTable, OffersEveryCommandAndOptionTheHelpLists) {
    expectTheHelpCompletes("");
    EXPECT_EQ(answer("bootbios 0 ''").count("--disable"), 1u) << "the options, when no argument is left";
}

// The first line says how to complete; nothing follows a word the table
// does not know.
TEST(CompletionOfTheCommandTable, AnswersHowToCompleteFirst) {
    for (const auto &[words, expected] : std::vector<std::pair<std::string, std::string>>{
             {"li", "words\nlist\n"},
             {"firmware 0 ''", "files\n"},
             {"sim tree ''", "directories\n"},
             {"no-such-command ''", "words\n"},
             {"show 0 extra ''", "words\n"}}) {
        Outcome run = runCommand(std::string(kBuiltInWorld) + shellQuoted(KRVADM_PATH) + " --complete " + words);
        EXPECT_EQ(run.exitCode, 0) << words;
        EXPECT_EQ(run.out, expected) << words;
    }
}

// Adapter names come from the adapters (their model): one with what a
// terminal acts on, or a blank the shell splits at, is never offered raw,
// and its escaped form, which names no adapter, is not offered either; the
// plain names and every index still are.
TEST(CompletionOfTheCommandTable, LeavesOutAdapterNamesWithEscapes) {
    ScratchDir dir;
    auto world = nlohmann::json::parse(pqdsim::defaultWorldText());
    world["adapters"][0]["model"] = "KV\x1b]0;owned\x07";
    world["adapters"][1]["model"] = "KV\xc2\x9b" "2J";
    world["adapters"][2]["model"] = "KV 9402";
    writeText(dir / "world.json", world.dump());
    Outcome run = runCommand("env -u KORVAN_ROOT PQD_SIM_WIRE=" + shellQuoted(dir.path().string()) +
                             " PQD_SIM_WORLD=" + shellQuoted((dir / "world.json").string()) + " " +
                             shellQuoted(KRVADM_PATH) + " --complete show ''");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(lines(run.out), (std::set<std::string>{"words", "0", "1", "2", "3", "Korvan-KV9402-4"})) << run.out;
}

} // namespace

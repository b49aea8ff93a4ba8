// Every command group krvadm lists in its help has its manual page, which
// shows each of the group's commands; krvadm(8) refers to all of them. The
// pages of commands that change an adapter or a file say what changes, show
// examples and say what to do when it fails; the examples give installed
// paths; krvadm(8) names every environment variable the code reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

using korvan::test::Outcome;
using korvan::test::readText;
using korvan::test::runCommand;
using korvan::test::shellQuoted;

// The command names in the "Subcommands:" block of a help text.
std::vector<std::string> subcommands(const std::string &help) {
    std::vector<std::string> names;
    std::istringstream lines(help);
    std::string line;
    bool inBlock = false;
    while (std::getline(lines, line)) {
        if (line == "Subcommands:") {
            inBlock = true;
        } else if (inBlock && line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ') {
            names.push_back(line.substr(2, line.find(' ', 2) - 2));
        } else if (inBlock && !line.empty() && line[0] != ' ') {
            inBlock = false;
        }
    }
    return names;
}

std::string help(const std::string &words) {
    Outcome run = runCommand(shellQuoted(KRVADM_PATH) + " " + words + " --help");
    EXPECT_EQ(run.exitCode, 0) << words << ": " << run.err;
    return run.out;
}

// The text of one section of a page, up to the next section.
std::string section(const std::string &page, const std::string &name) {
    std::string heading = ".SH " + (name.find(' ') == std::string::npos ? name : "\"" + name + "\"") + "\n";
    auto start = page.find(heading);
    if (start == std::string::npos)
        return {};
    start += heading.size();
    return page.substr(start, page.find("\n.SH ", start) - start);
}

class ManPages : public ::testing::Test {
  protected:
    void SetUp() override {
#ifndef KORVAN_MAN_DIR
        GTEST_SKIP() << "built with KORVAN_MAN_PAGES=OFF: no manual pages";
#else
        dir_ = KORVAN_MAN_DIR;
#endif
    }
    // The roff text of a page; empty when it is missing.
    std::string page(const std::string &name) {
        fs::path file = dir_ / (name + ".8.gz");
        if (!fs::exists(file))
            return {};
        return runCommand("gzip -dc " + shellQuoted(file.string())).out;
    }
    fs::path dir_;
};

TEST_F(ManPages, EachCommandGroupHasOneShowingItsCommands) {
    auto groups = subcommands(help(""));
    ASSERT_GE(groups.size(), 2u) << "krvadm --help lists too few commands";
    for (const auto &group : groups) {
        std::string text = page("krvadm-" + group);
        ASSERT_FALSE(text.empty()) << "no manual page krvadm-" << group << ".8.gz in " << dir_;
        EXPECT_NE(text.find(".SH NAME\nkrvadm-" + group + " \\- "), std::string::npos) << group;
        EXPECT_NE(text.find(".SH SYNOPSIS"), std::string::npos) << group;
        // The exit status is the same for every command: krvadm(8) gives it.
        EXPECT_EQ(text.find(".SH \"EXIT STATUS\""), std::string::npos) << group;
        EXPECT_NE(text.find(".BR krvadm (8)"), std::string::npos) << group;
        for (const auto &command : subcommands(help(group)))
            EXPECT_NE(text.find(".SS \"krvadm " + group + " " + command + "\""), std::string::npos)
                << "krvadm-" << group << "(8) does not show krvadm " << group << " " << command;
    }
}

TEST_F(ManPages, TheToolsPageRefersToEveryGroupAndNoOtherPageIsLeft) {
    auto groups = subcommands(help(""));
    std::string text = page("krvadm");
    ASSERT_FALSE(text.empty());
    EXPECT_NE(section(text, "EXIT STATUS").find(".TP"), std::string::npos);
    std::set<std::string> expected{"krvadm.8.gz", "korvan-hbaconf.8.gz"};
    for (const auto &group : groups) {
        EXPECT_NE(text.find(".BR krvadm-" + group + " (8)"), std::string::npos) << group;
        expected.insert("krvadm-" + group + ".8.gz");
    }
    std::set<std::string> found;
    for (const auto &entry : fs::directory_iterator(dir_))
        found.insert(entry.path().filename().string());
    EXPECT_EQ(found, expected);
}

TEST_F(ManPages, TheRegistrationToolHasOne) {
    std::string text = page("korvan-hbaconf");
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find("korvan-hbaconf \\- register"), std::string::npos);
    EXPECT_NE(text.find("/etc/hba.conf"), std::string::npos);
}

struct ChangingPage {
    const char *name;
    bool ownDescription; // the binding pages leave the description to the help and the driver's layout
};

// The commands that change an adapter (its flash, configuration, state,
// counters) or a file (the driver configuration, hba.conf, an image, a
// device tree, metrics, a support archive).
const ChangingPage kChangingPages[] = {
    {"krvadm-firmware", true},         {"krvadm-config-region", true}, {"krvadm-restart", true},
    {"krvadm-bootbios", true},         {"krvadm-image", true},         {"krvadm-sim", true},
    {"korvan-hbaconf", true},          {"krvadm-bind", false},         {"krvadm-unbind", false},
    {"krvadm-binding-support", false}, {"krvadm-stats", true},         {"krvadm-metrics", true},
    {"krvadm-support", true},
};

TEST_F(ManPages, ThoseOfCommandsThatChangeSomethingSayWhatAndWhatToDoWhenItFails) {
    constexpr std::size_t kHelpSummaryOnly = 350; // characters: the most the help alone gives (capacity: 304)
    for (const ChangingPage &p : kChangingPages) {
        std::string text = page(p.name);
        ASSERT_FALSE(text.empty()) << p.name;
        if (p.ownDescription) {
            EXPECT_GT(section(text, "DESCRIPTION").size(), kHelpSummaryOnly) << p.name << ": what it changes";
        }
        EXPECT_NE(section(text, "EXAMPLES").find(".TP"), std::string::npos) << p.name;
        EXPECT_NE(section(text, "DIAGNOSTICS").find(".TP"), std::string::npos) << p.name << ": what to do when it fails";
    }
}

// A command that asks before it changes something (it takes --yes) shows the
// question and the run without it; one that takes --dry-run shows a dry run.
TEST_F(ManPages, ExamplesShowTheQuestionAndTheDryRunOfTheCommandsThatHaveThem) {
    for (const auto &group : subcommands(help(""))) {
        std::string helps = help(group);
        for (const auto &command : subcommands(helps))
            helps += help(group + " " + command);
        std::string examples = section(page("krvadm-" + group), "EXAMPLES");
        if (helps.find("--yes") != std::string::npos) {
            EXPECT_NE(examples.find("Go on? [y/N]"), std::string::npos) << "krvadm-" << group << ": the question";
            EXPECT_NE(examples.find("\\-\\-yes"), std::string::npos) << "krvadm-" << group << ": a run with --yes";
        }
        if (helps.find("--dry-run") != std::string::npos) {
            EXPECT_NE(examples.find("\\-\\-dry\\-run"), std::string::npos) << "krvadm-" << group << ": a dry run";
        }
    }
}

TEST_F(ManPages, ExamplesGiveTheInstalledPaths) {
    const std::regex placeholder("@[A-Z_]+@");
    for (const auto &entry : fs::directory_iterator(dir_)) {
        std::string name = entry.path().filename().string();
        std::string text = page(name.substr(0, name.find(".8.gz")));
        EXPECT_FALSE(std::regex_search(text, placeholder)) << name << " keeps a placeholder";
        EXPECT_EQ(text.find("build/"), std::string::npos) << name << " names a path of the build tree";
    }
    EXPECT_NE(section(page("korvan-hbaconf"), "EXAMPLES").find(KORVAN_REGISTERED_PATH), std::string::npos);
}

// The names of the environment variables that the library, the simulator
// and the tools read: the names given to getenv or secure_getenv, directly
// or through a constant of the same file.
std::set<std::string> variablesRead() {
    const std::regex call(R"re((?:secure_)?getenv\(\s*(?:"([A-Z0-9_]+)"|([A-Za-z_][A-Za-z0-9_]*))\s*\))re");
    std::set<std::string> names;
    for (const char *dir : {"src", "sim", "tools"})
        for (const auto &entry : fs::recursive_directory_iterator(fs::path(KORVAN_SOURCE_DIR) / dir)) {
            std::string extension = entry.path().extension().string();
            if (extension != ".cpp" && extension != ".c" && extension != ".h")
                continue;
            std::string text = readText(entry.path());
            for (std::sregex_iterator m(text.begin(), text.end(), call), end; m != end; ++m) {
                if ((*m)[1].matched) {
                    names.insert((*m)[1]);
                    continue;
                }
                std::smatch constant;
                std::regex definition((*m)[2].str() + R"re(\s*=\s*"([A-Z0-9_]+)")re");
                if (std::regex_search(text, constant, definition))
                    names.insert(constant[1]);
                else
                    ADD_FAILURE() << entry.path() << ": getenv of " << (*m)[2] << ", a name this test cannot find";
            }
        }
    return names;
}

TEST_F(ManPages, TheToolsPageNamesEveryEnvironmentVariableRead) {
    std::set<std::string> names = variablesRead();
    EXPECT_TRUE(names.count("KORVAN_ROOT")) << "the scan of the sources finds nothing";
    std::string environment = section(page("krvadm"), "ENVIRONMENT");
    for (const std::string &name : names)
        EXPECT_NE(environment.find(".B " + name + "\n"), std::string::npos) << name << " is not in krvadm(8)";
}

} // namespace

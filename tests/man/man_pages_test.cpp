// Every command group krvadm lists in its help has its manual page, which
// shows each of the group's commands; krvadm(8) refers to all of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

namespace fs = std::filesystem;

using korvan::test::Outcome;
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
        EXPECT_NE(text.find(".SH \"EXIT STATUS\""), std::string::npos) << group;
        for (const auto &command : subcommands(help(group)))
            EXPECT_NE(text.find(".SS \"krvadm " + group + " " + command + "\""), std::string::npos)
                << "krvadm-" << group << "(8) does not show krvadm " << group << " " << command;
    }
}

TEST_F(ManPages, TheToolsPageRefersToEveryGroupAndNoOtherPageIsLeft) {
    auto groups = subcommands(help(""));
    std::string text = page("krvadm");
    ASSERT_FALSE(text.empty());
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

} // namespace

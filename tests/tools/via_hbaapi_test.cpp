// krvadm --via-hbaapi: the questions asked through the real common library,
// in a private mount namespace where the test's hba.conf is bind-mounted over
// /etc/hba.conf (or /etc is replaced by a directory without it), so the real
// file is never touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "support/process.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

using korvan::test::Outcome;
using korvan::test::runCommand;
using korvan::test::ScratchDir;
using korvan::test::shellQuoted;
using korvan::test::writeText;

class ViaCommonLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp keeps the test body from running, so a machine that forbids mount
        // namespaces reports these tests as skipped instead of failed.
        if (runCommand("unshare --mount true").exitCode != 0)
            GTEST_SKIP() << "mount namespaces are not allowed here (unshare --mount failed)";
    }

    // krvadm with `conf` as /etc/hba.conf.
    Outcome withConf(const std::string &conf, const std::string &args) {
        // A bind mount needs an existing target, so the machine must already have an /etc/hba.conf
        // for this one to cover.
        writeText(dir_ / "hba.conf", conf);
        return inNamespace("mount --bind " + shellQuoted((dir_ / "hba.conf").string()) + " /etc/hba.conf", args);
    }

    // krvadm with an /etc that holds only the loader's cache.
    Outcome withoutConf(const std::string &args) {
        fs::create_directory(dir_ / "etc");
        // The copy has to come before the mount, which hides the real /etc. Without the cache the
        // loader could miss libraries outside its default directories.
        fs::copy_file("/etc/ld.so.cache", dir_ / "etc" / "ld.so.cache");
        return inNamespace("mount --bind " + shellQuoted((dir_ / "etc").string()) + " /etc", args);
    }

    // canonical() resolves symbolic links and throws when the library file does not exist, so a
    // missing library shows up here and not as a krvadm error.
    static std::string ourLine() {
        return std::string(KORVAN_HBACONF_NAME) + "\t" + fs::canonical(KORVAN_LIBRARY_PATH).string() + "\n";
    }

  private:
    // The && keeps krvadm from running against the real /etc when the mount fails, and exec makes
    // its exit status the one the test sees. args goes in unquoted so that the inner shell splits
    // it into words, while the whole script is quoted once more to reach sh -c as a single
    // argument.
    Outcome inNamespace(const std::string &setup, const std::string &args) {
        std::string script = setup + " && exec " + shellQuoted(KRVADM_PATH) + " " + args;
        return runCommand("unshare --mount sh -c " + shellQuoted(script));
    }

    ScratchDir dir_;
};

TEST_F(ViaCommonLibrary, ShowsWhatTheLibraryShowsDirectly) {
    Outcome direct = runCommand(shellQuoted(KRVADM_PATH) + " --json list");
    ASSERT_EQ(direct.exitCode, 0) << direct.err;
    Outcome via = withConf("# test\n" + ourLine(), "--via-hbaapi --json list");
    ASSERT_EQ(via.exitCode, 0) << via.err;
    EXPECT_EQ(via.err, "");
    // Two empty lists would also compare equal, so the count is checked before the byte-for-byte
    // comparison.
    EXPECT_EQ(nlohmann::json::parse(via.out).size(), 4u);
    EXPECT_EQ(via.out, direct.out);
}

TEST_F(ViaCommonLibrary, ShowsAHumanTableToo) {
    Outcome via = withConf(ourLine(), "list --via-hbaapi");
    ASSERT_EQ(via.exitCode, 0) << via.err;
    EXPECT_NE(via.out.find("Korvan-KV9402-4"), std::string::npos) << via.out;
}

TEST_F(ViaCommonLibrary, SaysWhenHbaConfDoesNotNameOurLibrary) {
    Outcome via = withConf("# no vendor library\norg.example.alpha /nonexistent/libalpha.so\n", "--via-hbaapi --json list");
    EXPECT_EQ(via.exitCode, 1);
    EXPECT_EQ(via.out, "");
    EXPECT_NE(via.err.find("/etc/hba.conf does not name the Korvan library"), std::string::npos) << via.err;
    EXPECT_NE(via.err.find(std::string("korvan-hbaconf add ") + KORVAN_HBACONF_NAME), std::string::npos) << via.err;
}

TEST_F(ViaCommonLibrary, NamesTheLinesTheCommonLibraryMisreads) {
    Outcome via = withConf(ourLine() + "  # indented\n", "--via-hbaapi --json list");
    EXPECT_NE(via.err.find("/etc/hba.conf line 2 has a comment that does not start the line"), std::string::npos)
        << via.err;
}

// The common library prints "Cannot open /etc/hba.conf" on standard output;
// it must reach standard error, never the results.
TEST_F(ViaCommonLibrary, KeepsTheCommonLibrarysOutputAwayFromTheResults) {
    Outcome via = withoutConf("--via-hbaapi --json list");
    EXPECT_EQ(via.exitCode, 1);
    EXPECT_EQ(via.out, "");
    EXPECT_NE(via.err.find("Cannot open /etc/hba.conf"), std::string::npos) << via.err;
    EXPECT_NE(via.err.find("/etc/hba.conf does not exist"), std::string::npos) << via.err;
    EXPECT_NE(via.err.find("did not start"), std::string::npos) << via.err;
}

TEST(ViaCommonLibraryCommands, OnlyTheCommandsThatCanAsk) {
    // A plain TEST, as the refusal needs no mount namespace and so is checked even where the
    // fixture skips. Status 2 sets it apart from the 1 expected when the library cannot be asked.
    Outcome run = runCommand(shellQuoted(KRVADM_PATH) + " --via-hbaapi show 0");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("--via-hbaapi works with: list"), std::string::npos) << run.err;
}

} // namespace

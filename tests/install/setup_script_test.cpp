// scripts/setup.sh demo shows one line for each stage, keeps the build's
// output in its log and shows a stage's output only when the stage fails.
// Stand-ins for cmake and dpkg-query (first on PATH) play the build, so that
// the script runs in a moment on a scratch build directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

using korvan::test::Outcome;
using korvan::test::readText;
using korvan::test::runCommand;
using korvan::test::ScratchDir;
using korvan::test::shellQuoted;
using korvan::test::writeText;

class SetupDemo : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(dir_ / "bin");
        // Every package is installed.
        tool("dpkg-query", "printf 'install ok installed'\n");
    }
    void tool(const std::string &name, const std::string &body) {
        writeText(dir_ / "bin" / name, "#!/bin/sh\n" + body);
        fs::permissions(dir_ / "bin" / name, fs::perms::owner_all);
    }
    // cmake that talks, and fails on `cmake --build` when `buildFails`; the
    // build leaves a krvadm that says what it was asked to do.
    void cmake(bool buildFails) {
        std::string krvadm = (build() / "tools/krvadm/krvadm").string();
        tool("cmake", "echo \"cmake says a lot about $*\"\n"
                      "[ \"$1\" = --build ] || exit 0\n" +
                          std::string(buildFails ? "echo 'error: the build broke' >&2; exit 1\n" : "") +
                          "mkdir -p " + shellQuoted(fs::path(krvadm).parent_path().string()) + "\nprintf '#!/bin/sh\\necho \"krvadm $*\"\\n' >" +
                          shellQuoted(krvadm) + "\nchmod +x " + shellQuoted(krvadm) + "\n");
    }
    Outcome run(const std::string &args = "demo") {
        return runCommand("bash " + shellQuoted(std::string(KORVAN_SOURCE_DIR) + "/scripts/setup.sh") + " " + args,
                          "PATH=" + shellQuoted((dir_ / "bin").string()) + ":/usr/bin:/bin KORVAN_BUILD_DIR=" +
                              shellQuoted(build().string()));
    }
    fs::path build() const { return dir_ / "build"; }

    ScratchDir dir_;
};

// The adapters, then the LUNs with their devices on the tree laid out, and
// where krvadm and its manual are.
TEST_F(SetupDemo, ShowsOneLinePerStageThenTheAdaptersAndTheirLuns) {
    cmake(false);
    Outcome demo = run();
    ASSERT_EQ(demo.exitCode, 0) << demo.err;
    EXPECT_EQ(demo.out, "krvadm list\nkrvadm luns --summary\n");
    std::string tree = (build() / "demo-tree").string(), krvadm = (build() / "tools/krvadm/krvadm").string();
    EXPECT_EQ(demo.err, "setup: Debian packages ... done\n"
                        "setup: configure ... done\n"
                        "setup: build krvadm and its manual pages ... done\n"
                        "setup: the simulated adapters, as krvadm lists them:\n"
                        "setup: lay out the simulated device tree in " + tree + " ... done\n"
                        "setup: their LUNs with devices, identities and sizes (KORVAN_ROOT=" + tree + "):\n"
                        "setup: krvadm is " + krvadm + "; its manual: man -l " + (build() / "man/pages/krvadm.8.gz").string() +
                        " (and krvadm-luns.8.gz ...), or " + krvadm + " help COMMAND\n");
    EXPECT_NE(readText(build() / "setup-demo.log").find("krvadm sim tree " + tree), std::string::npos);
    EXPECT_NE(readText(build() / "setup-demo.log").find("cmake says a lot about --build"), std::string::npos);
}

TEST_F(SetupDemo, ShowsTheOutputOfTheStageThatFailed) {
    cmake(true);
    Outcome demo = run();
    EXPECT_EQ(demo.exitCode, 1);
    EXPECT_EQ(demo.out, "");
    EXPECT_NE(demo.err.find("setup: build krvadm and its manual pages ... failed:\n"), std::string::npos) << demo.err;
    EXPECT_NE(demo.err.find("error: the build broke"), std::string::npos) << demo.err;
    EXPECT_EQ(demo.err.find("cmake says a lot about -S"), std::string::npos) << "the configure stage went well";
    EXPECT_NE(demo.err.find("setup-demo.log"), std::string::npos) << demo.err;
}

// A job count for the build (and the tests): every form of it reaches the
// build; one that is no count of jobs is a usage error before anything runs.
TEST_F(SetupDemo, TakesAJobCount) {
    cmake(false);
    std::string processors = runCommand("nproc").out;
    processors.pop_back();
    for (const auto &[args, jobs] : std::vector<std::pair<std::string, std::string>>{
             {"demo", processors},
             {"-j 3 demo", "3"},
             {"-j3 demo", "3"},
             {"--jobs 12 demo", "12"},
             {"--jobs=2 demo", "2"}}) {
        Outcome demo = run(args);
        ASSERT_EQ(demo.exitCode, 0) << args << ": " << demo.err;
        EXPECT_NE(readText(build() / "setup-demo.log").find(" -j " + jobs + " --target krvadm"), std::string::npos)
            << args << ":\n" << readText(build() / "setup-demo.log");
    }
    for (const char *args : {"-j 0 demo", "-j x demo", "-j", "--jobs= demo", "-j -1 demo"}) {
        Outcome refused = run(args);
        EXPECT_EQ(refused.exitCode, 2) << args;
        EXPECT_NE(refused.err.find("usage: scripts/setup.sh [-j N] demo|test|bench"), std::string::npos)
            << args << ": " << refused.err;
        EXPECT_EQ(refused.err.find("setup: Debian packages"), std::string::npos) << args << ": " << refused.err;
    }
}

} // namespace

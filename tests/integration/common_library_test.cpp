// The real common HBA API library loads our library from an hba.conf that
// names it, in a private mount namespace where that file is bind-mounted
// over /etc/hba.conf.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string output;
};

Outcome capture(const std::string &command) {
    Outcome run;
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return run;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        run.output.append(buffer.data(), n);
    run.status = pclose(pipe.release());
    return run;
}

std::string shellQuoted(const std::string &s) { return "'" + s + "'"; }

class CommonLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists("/etc/hba.conf"))
            GTEST_SKIP() << "/etc/hba.conf is missing (package libhbaapi2 not installed)";
        if (capture("unshare --mount true 2>/dev/null").status != 0)
            GTEST_SKIP() << "mount namespaces are not allowed here (unshare --mount failed)";
        dir_ = fs::temp_directory_path() / ("korvan-hbaconf-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!dir_.empty())
            fs::remove_all(dir_);
    }

    // Runs the client with our library as the only one in hba.conf.
    Outcome runClient(const std::string &conf) {
        fs::path file = dir_ / "hba.conf";
        std::ofstream(file) << conf;
        std::string script = "mount --bind " + shellQuoted(file) + " /etc/hba.conf && exec ";
#ifdef KORVAN_CLIENT_PRELOAD
        script += "env LD_PRELOAD=" + shellQuoted(KORVAN_CLIENT_PRELOAD) + " ASAN_OPTIONS=detect_leaks=0 ";
#endif
        script += shellQuoted(KORVAN_CLIENT_PATH);
        return capture("unshare --mount sh -c " + shellQuoted(script) + " 2>&1");
    }

    fs::path dir_;
};

TEST_F(CommonLibrary, SeesTheSimulatedAdaptersWithOurNames) {
    Outcome run = runClient("# test\ncom.korvan.hbaapi\t" + std::string(KORVAN_LIBRARY_PATH) + "\n");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("count 4\n"), std::string::npos) << run.output;
    for (const char *name : {"Korvan-KV4100-1", "Korvan-KV8200-2", "Korvan-KV9402-3", "Korvan-KV9402-4"}) {
        EXPECT_NE(run.output.find(std::string("close ") + name + "\n"), std::string::npos) << name << "\n"
                                                                                             << run.output;
    }
    EXPECT_EQ(run.output.find("open-failed"), std::string::npos) << run.output;
}

} // namespace

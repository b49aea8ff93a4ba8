// Port events through the common HBA API library: an application registers
// through it, hears a simulated link event, and frees the common library
// with its callback still registered. The common library removes that
// callback only after it has closed us, so the library must stay mapped and
// answer the late removal without a record.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr const char *kHbaConf = "/etc/hba.conf";

struct Outcome {
    int status = -1;
    std::string output;
};

Outcome run(const std::string &command) {
    Outcome o;
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return o;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        o.output += buffer;
    int raw = pclose(pipe);
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return o;
}

std::string shellQuoted(const std::string &text) { return "'" + text + "'"; }

class EventsCommonLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(kHbaConf))
            GTEST_SKIP() << kHbaConf << " is missing: the common library is not installed";
        if (run("unshare --mount --map-root-user true").status != 0)
            GTEST_SKIP() << "mount namespaces are not allowed here; the common library reads only " << kHbaConf;
        char pattern[] = "/tmp/korvan-hbaconf-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        conf_ = dir_ + "/hba.conf";
        std::ofstream(conf_) << "com.korvan.hbaapi\t" << KORVAN_LIBRARY_PATH << "\n";
    }
    void TearDown() override {
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }

    // Runs the client with our hba.conf over the system's, in the built-in
    // simulated world.
    Outcome client(const std::string &adapterName, int simAdapter) {
        std::string inner = "mount --bind \"$0\" " + std::string(kHbaConf) + " && exec \"$1\" \"$2\" \"$3\"";
        return run("env -u PQD_SIM_WORLD PQD_SIM_WIRE= unshare --mount --map-root-user sh -c " + shellQuoted(inner) +
                   " " + shellQuoted(conf_) + " " + shellQuoted(HBAAPI_EVENTS_CLIENT) + " " + shellQuoted(adapterName) + " " +
                   std::to_string(simAdapter));
    }

    std::string dir_, conf_;
};

TEST_F(EventsCommonLibrary, LinkEventReachesTheApplicationAndFreeWithCallbackLeftIsClean) {
    // The built-in world's adapter 1 has a driver of generation 8 and port
    // WWN 10:00:00:e0:8b:20:00:02 on port 0.
    Outcome o = client("Korvan-KV8200-2", 1);
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_NE(o.output.find("received 0x201 100000e08b200002"), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("freed"), std::string::npos) << o.output;
}

TEST_F(EventsCommonLibrary, AnOlderDriverIsNotSupported) {
    Outcome o = client("Korvan-KV4100-1", 0);
    EXPECT_NE(o.status, 0);
    EXPECT_NE(o.output.find("HBA_RegisterForAdapterPortEvents: status 2"), std::string::npos) << o.output;
}

} // namespace

// Port events through the common HBA API library: an application registers
// through it, hears a simulated link event, and frees the common library
// with its callback still registered; another registers and removes while
// the link flaps. The common library removes that
// callback only after it has closed us, so the library must stay mapped and
// answer the late removal without a record.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/process.h"

namespace {

namespace fs = std::filesystem;

using korvan::test::Outcome;
using korvan::test::runCommand;
using korvan::test::shellQuoted;

constexpr const char *kHbaConf = "/etc/hba.conf";
// Unprivileged where user namespaces are allowed, as root anyway.
constexpr const char *kNamespace = "unshare --mount --map-root-user";

class EventsCommonLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(kHbaConf))
            GTEST_SKIP() << kHbaConf << " is missing (package libhbaapi2 not installed)";
        if (runCommand(std::string(kNamespace) + " true").exitCode != 0)
            GTEST_SKIP() << "mount namespaces are not allowed here; the common library reads only " << kHbaConf;
        char pattern[] = "/tmp/korvan-events-hbaconf-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::ofstream(dir_ / "hba.conf") << "com.korvan.hbaapi\t" << KORVAN_LIBRARY_PATH << "\n";
    }
    void TearDown() override {
        if (!dir_.empty())
            fs::remove_all(dir_);
    }

    // Runs a client in the built-in simulated world, with our hba.conf
    // over the system's; `env` is added to the client's environment.
    Outcome client(const std::string &adapterName, int simAdapter, const char *program = HBAAPI_EVENTS_CLIENT,
                   const std::string &extraArguments = "", const std::string &env = "") {
        std::string script = "mount --bind " + shellQuoted(dir_ / "hba.conf") + " " + kHbaConf + " && exec " +
                             shellQuoted(program) + " " + shellQuoted(adapterName) + " " +
                             std::to_string(simAdapter) + " " + extraArguments;
        return runCommand(std::string(kNamespace) + " sh -c " + shellQuoted(script),
                          "env -u PQD_SIM_WORLD PQD_SIM_WIRE= " + env);
    }

    fs::path dir_;
};

TEST_F(EventsCommonLibrary, LinkEventReachesTheApplicationAndFreeWithCallbackLeftIsClean) {
    // The built-in world's adapter 1 has a driver of generation 8 and port
    // WWN 10:00:00:e0:8b:20:00:02 on port 0.
    Outcome o = client("Korvan-KV8200-2", 1);
    EXPECT_EQ(o.exitCode, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("received 0x201 100000e08b200002\n"), std::string::npos) << o.out << o.err;
    EXPECT_NE(o.out.find("freed\n"), std::string::npos) << o.out << o.err;
}

// The common library frees its record of a callback as soon as our removal
// returns. Freed memory is poisoned (no per-thread cache, so every free
// goes through the poisoning path; under the address sanitizer the client
// carries its own): a call through a freed record crashes, and a call
// still running after its removal returned is counted.
TEST_F(EventsCommonLibrary, NoCallbackRunsOnceItsRemovalHasReturned) {
    Outcome o = client("Korvan-KV8200-2", 1, HBAAPI_REMOVAL_CLIENT, "5000",
                       "GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.perturb=165");
    EXPECT_EQ(o.exitCode, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("late 0 of "), std::string::npos) << o.out << o.err;
    EXPECT_NE(o.out.find("removed from the callback\n"), std::string::npos) << o.out << o.err;
}

TEST_F(EventsCommonLibrary, AnOlderDriverIsNotSupported) {
    Outcome o = client("Korvan-KV4100-1", 0);
    EXPECT_NE(o.exitCode, 0);
    EXPECT_NE(o.err.find("HBA_RegisterForAdapterPortEvents: status 2"), std::string::npos) << o.out << o.err;
}

} // namespace

// The real common HBA API library loads our library from an hba.conf that
// names it, in a private mount namespace where that file is bind-mounted
// over /etc/hba.conf.
#include <gtest/gtest.h>

#include "pqdsim/control.h"
#include "support/config_root.h"
#include "support/process.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

using korvan::test::Outcome;
using korvan::test::runCommand;
using korvan::test::shellQuoted;

class CommonLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        // A bind mount needs an existing file to cover, so the test can't supply /etc/hba.conf
        // itself.
        if (!fs::exists("/etc/hba.conf"))
            GTEST_SKIP() << "/etc/hba.conf is missing (package libhbaapi2 not installed)";
        // Tries the real thing with a command that does nothing, as the right to unshare depends
        // on the host and its container.
        if (runCommand("unshare --mount true").exitCode != 0)
            GTEST_SKIP() << "mount namespaces are not allowed here (unshare --mount failed)";
        // The process id keeps tests that run in parallel processes apart.
        dir_ = fs::temp_directory_path() / ("korvan-hbaconf-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // TearDown runs even after a skip in SetUp, and dir_ is still empty then.
        if (!dir_.empty())
            fs::remove_all(dir_);
    }

    // Runs the client with our library as the only one in hba.conf;
    // `environment` ("NAME=value ...") is set for it, `args` given to it.
    Outcome runClient(const std::string &conf, const std::string &environment = "", const std::string &args = "") {
        fs::path file = dir_ / "hba.conf";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the client starts.
        std::ofstream(file) << conf;
        // The mount lives in the private namespace and ends with it. With && the client doesn't
        // start on the host's own hba.conf if the mount fails. `environment` and `args` go in
        // unquoted, so callers must quote the values themselves.
        std::string script = "mount --bind " + shellQuoted(file) + " /etc/hba.conf && exec env " + environment + " ";
#ifdef KORVAN_CLIENT_PRELOAD
        // Set through env, so that it applies to the client and not to mount or the shell.
        script += "LD_PRELOAD=" + shellQuoted(KORVAN_CLIENT_PRELOAD) + " ASAN_OPTIONS=detect_leaks=0 ";
#endif
        script += shellQuoted(KORVAN_CLIENT_PATH) + " " + args;
        // The whole script is quoted once more because it passes through two shells: the one of
        // runCommand and the sh started here.
        return runCommand("unshare --mount sh -c " + shellQuoted(script));
    }

    fs::path dir_;
};

TEST_F(CommonLibrary, SeesTheSimulatedAdaptersWithOurNames) {
    Outcome run = runClient("# test\ncom.korvan.hbaapi\t" + std::string(KORVAN_LIBRARY_PATH) + "\n");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("count 4\n"), std::string::npos) << run.out;
    // The number at the end counts over all adapters, not per model: the two KV9402 are 3 and 4.
    for (const char *name : {"Korvan-KV4100-1", "Korvan-KV8200-2", "Korvan-KV9402-3", "Korvan-KV9402-4"}) {
        EXPECT_NE(run.out.find(std::string("close ") + name + "\n"), std::string::npos) << name << "\n"
                                                                                             << run.out;
    }
    EXPECT_EQ(run.out.find("open-failed"), std::string::npos) << run.out;
}

TEST_F(CommonLibrary, ServesPortsStatisticsAndEventsThroughOurEntryPoints) {
    Outcome run = runClient("com.korvan.hbaapi\t" + std::string(KORVAN_LIBRARY_PATH) + "\n");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // The texts end in a newline so that the last field is matched whole: an event count of 0
    // can't match a longer number, and an empty name must really be empty.
    for (const char *line : {"port Korvan-KV4100-1 0 KV4100 port 0 on host-a\n",
                             "discovered Korvan-KV4100-1 0 ARRAY-A SPA port 1\n", "by-wwn Korvan-KV4100-1 0\n",
                             "statistics Korvan-KV4100-1 0\n", "events Korvan-KV4100-1 0 0\n",
                             "port Korvan-KV9402-4 0 \n", // offline: no symbolic name
                             "discovered Korvan-KV9402-4 6 \n"}) // no discovered port
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    // FC-4 statistics are not supported.
    EXPECT_NE(run.out.find("fc4-statistics Korvan-KV4100-1 2\n"), std::string::npos) << run.out;
}

// Through the common library an application lists the targets and LUNs
// with their device names and reads each LUN's identity and capacity, with
// the commands of both versions.
TEST_F(CommonLibrary, ReadsTheIdentityAndCapacityOfEveryMappedLun) {
    fs::path root = dir_ / "root";
    // The client is another process with a simulator state of its own, so the files must be laid
    // out from the same starting world. The second reset leaves no changed state behind in this
    // process.
    pqdsim_reset(); // the built-in world the client will see
    char message[256];
    ASSERT_GE(pqdsim_lay_out_tree(root.c_str(), message, sizeof message), 0) << message;
    pqdsim_reset();
    Outcome run = runClient("com.korvan.hbaapi\t" + std::string(KORVAN_LIBRARY_PATH) + "\n",
                            "KORVAN_ROOT=" + shellQuoted(root));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // A disk line ends in block count and block size: 20971520 * 512 bytes are 10 GiB, 26214400 *
    // 4096 are 100 GiB. LUN 1, the last part of 3,0,1, stands in the top two bytes of
    // 0x0001000000000000. The tape drive shows a status in place of a capacity.
    for (const char *line : {
             "mapping Korvan-KV4100-1 0 2\n",
             "lun Korvan-KV4100-1 /proc/scsi/ravn/3,0,0 0x0000000000000000 ARRAYCO ARRAY-A_LUN 0531 20971520 512\n",
             "lun Korvan-KV4100-1 /proc/scsi/ravn/3,0,1 0x0001000000000000 ARRAYCO ARRAY-A_LUN 0531 104857600 512\n",
             "lunv2 Korvan-KV4100-1 0x0001000000000000 ARRAYCO ARRAY-A_LUN 0531 104857600 512\n",
             "mapping Korvan-KV8200-2 0 4\n",
             "0x0002000000000000 ARRAYCO ARRAY-A_LUN 0531 26214400 4096\n",
             "0x0000000000000000 TAPECO LTO-5_DRIVE B170 status 9\n",
             "lunv2 Korvan-KV9402-3 0x0005000000000000 ARRAYBCO ARRAY-B 8.1 209715200 512\n",
         })
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
}

TEST_F(CommonLibrary, ServesTheBindingOperationsOfAnOlderDriver) {
    korvan::test::ConfigRoot root;
    // The binding lists start empty, so the one binding listed later is the one the client made.
    root.writeConfig("char *ravn_fcp_bind_WWNN[] = {0};\nchar *ravn_fcp_bind_WWPN[] = {0};\n"
                     "char *ravn_fcp_bind_DID[]  = {0};\nint ravn_fcp_bind_method = 2;\nint ravn_automap = 0;\n"
                     "int ravn0_fcp_bind_method = 2;\nint ravn0_automap = 0;\n");
    Outcome run = runClient("com.korvan.hbaapi\t" + std::string(KORVAN_LIBRARY_PATH) + "\n",
                            "KORVAN_ROOT=" + shellQuoted(root.path("/").string()), "bindings");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // Adapter 1 has an older driver (instance 0), adapter 2 a newer one.
    for (const char *line : {"binding-capability Korvan-KV4100-1 0 12295\n", "bind Korvan-KV4100-1 0 0\n",
                             "bindings Korvan-KV4100-1 0 1\n", "unbind Korvan-KV4100-1 0 0\n",
                             "binding-support Korvan-KV4100-1 0 4100\n", "unbind-all Korvan-KV4100-1 0\n",
                             "binding-capability Korvan-KV8200-2 2 0\n", "bind Korvan-KV8200-2 2 0\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
}

} // namespace

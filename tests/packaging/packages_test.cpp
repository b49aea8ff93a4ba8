// The Debian packages that cpack makes of this build, read with dpkg-deb:
// what each one holds and declares, and their maintainer scripts run in the
// order dpkg runs them, with the packaged korvan-hbaconf editing a copy of
// Debian's stock hba.conf (the real /etc/hba.conf is never named). Last, dpkg
// installs and purges them on an overlay of this system in a private mount
// namespace, whose changes vanish with it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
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
using korvan::test::ScratchDir;
using korvan::test::shellQuoted;
using korvan::test::writeText;

constexpr const char *kRuntime = "korvanhbaapi";
constexpr const char *kDevelopment = "korvanhbaapi-dev";
constexpr const char *kSimulator = "korvanhbaapi-sim";
const fs::path kPackages = KORVAN_PACKAGE_DIR;
const fs::path kStockConf = fs::path(KORVAN_TESTS_DIR) / "hbaconf" / "data" / "debian-stock.conf";

fs::path packageFile(const std::string &name) {
    std::string prefix = name + "_" + KORVAN_DEB_VERSION + "_";
    if (fs::is_directory(kPackages))
        for (const auto &entry : fs::directory_iterator(kPackages)) {
            std::string file = entry.path().filename().string();
            if (file.rfind(prefix, 0) == 0 && entry.path().extension() == ".deb")
                return entry.path();
        }
    return {};
}

// Whether every package is there and newer than everything it is made of.
bool packagesAreCurrent() {
    auto newest = fs::file_time_type::min();
    std::istringstream parts(KORVAN_PACKAGED_FILES);
    std::string part;
    while (std::getline(parts, part, ':')) {
        if (fs::is_directory(part)) {
            for (const auto &entry : fs::recursive_directory_iterator(part))
                newest = std::max(newest, entry.last_write_time());
        } else if (fs::exists(part)) {
            newest = std::max(newest, fs::last_write_time(part));
        }
    }
    for (const char *name : {kRuntime, kDevelopment, kSimulator}) {
        fs::path deb = packageFile(name);
        if (deb.empty() || fs::last_write_time(deb) < newest)
            return false;
    }
    return true;
}

// Makes the packages when they are missing or older than the build, once for
// all the test processes that ctest runs in parallel.
std::string makePackages() {
    fs::path lockFile = fs::path(KORVAN_BINARY_DIR) / "packages.lock";
    int lock = open(lockFile.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0)
        return "cannot lock " + lockFile.string();
    std::string failure;
    if (!packagesAreCurrent()) {
        Outcome made = runCommand("cd " + shellQuoted(KORVAN_BINARY_DIR) + " && cpack");
        if (made.exitCode != 0 || !packagesAreCurrent())
            failure = "cpack failed:\n" + made.out + made.err;
    }
    close(lock);
    return failure;
}

struct Member {
    std::string mode;   // as dpkg-deb -c shows it: "-rwxr-xr-x", "lrwxrwxrwx"
    std::string target; // of a symbolic link
};

// The files and links of a package (no directories), by path without "./".
std::map<std::string, Member> contents(const fs::path &deb) {
    std::map<std::string, Member> members;
    std::istringstream lines(runCommand("dpkg-deb -c " + shellQuoted(deb.string())).out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string mode, owner, size, date, time, path, arrow, target;
        words >> mode >> owner >> size >> date >> time >> path >> arrow >> target;
        if (mode.empty() || mode[0] == 'd')
            continue;
        members[path.substr(2)] = {mode, target};
    }
    return members;
}

std::string field(const fs::path &deb, const char *name) {
    std::string value = runCommand("dpkg-deb -f " + shellQuoted(deb.string()) + " " + name).out;
    while (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

// A path in the packages' library directory, as dpkg-deb shows it.
std::string packaged(const std::string &path) {
    return (fs::path(KORVAN_PACKAGED_LIBDIR).relative_path() / path).string();
}

class Packages : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (runCommand("command -v dpkg-deb").exitCode != 0) {
            skip_ = "dpkg-deb is missing (package dpkg): the packages cannot be read";
            return;
        }
        failure_ = makePackages();
    }
    void SetUp() override {
        if (!skip_.empty())
            GTEST_SKIP() << skip_;
        ASSERT_EQ(failure_, "");
    }
    static fs::path deb(const char *name) { return packageFile(name); }

    static inline std::string skip_;
    static inline std::string failure_;
};

TEST_F(Packages, TheLibraryPackageHoldsTheLibraryToolsAndManualPages) {
    auto members = contents(deb(kRuntime));
    std::string soname = fs::path(KORVAN_REGISTERED_PATH).filename().string();
    std::set<std::string> expected{"usr/bin/krvadm", "usr/sbin/korvan-hbaconf", packaged(soname),
                                   "usr/lib/systemd/system/korvan-metrics.service",
                                   "usr/lib/systemd/system/korvan-metrics.timer"};
    ASSERT_TRUE(members.count(packaged(soname))) << soname;
    const Member &link = members[packaged(soname)];
    EXPECT_EQ(link.mode[0], 'l');
    expected.insert(packaged(link.target));
#ifdef KORVAN_MAN_DIR
    for (const auto &page : fs::directory_iterator(KORVAN_MAN_DIR))
        expected.insert("usr/share/man/man8/" + page.path().filename().string());
#endif
    std::set<std::string> found;
    for (const auto &[path, member] : members)
        found.insert(path);
    EXPECT_EQ(found, expected);
    EXPECT_EQ(members["usr/bin/krvadm"].mode, "-rwxr-xr-x");
    EXPECT_EQ(members["usr/sbin/korvan-hbaconf"].mode, "-rwxr-xr-x");

    std::string depends = field(deb(kRuntime), "Depends");
    for (const char *needed : {"libhbaapi2", "libpqd4", "libc6"})
        EXPECT_NE(depends.find(needed), std::string::npos) << depends;
}

TEST_F(Packages, TheDevelopmentPackageHoldsEveryPublicHeaderAndThePkgConfigFile) {
    auto members = contents(deb(kDevelopment));
    std::set<std::string> expected{packaged("libkorvanhbaapi.so"), packaged("pkgconfig/korvanhbaapi.pc")};
    for (const char *family : {"korvan", "pqd"})
        for (const auto &h : fs::directory_iterator(fs::path(KORVAN_SOURCE_DIR) / "include" / family))
            expected.insert("usr/include/korvanhbaapi/" + std::string(family) + "/" + h.path().filename().string());
    std::set<std::string> found;
    for (const auto &[path, member] : members)
        found.insert(path);
    EXPECT_EQ(found, expected);
    EXPECT_EQ(members[packaged("libkorvanhbaapi.so")].target, fs::path(KORVAN_REGISTERED_PATH).filename());
    std::string depends = field(deb(kDevelopment), "Depends");
    EXPECT_NE(depends.find(std::string(kRuntime) + " (= " + KORVAN_DEB_VERSION + ")"), std::string::npos) << depends;
    EXPECT_NE(depends.find("libhbaapi-dev"), std::string::npos) << depends;
}

TEST_F(Packages, TheSimulatorPackageHoldsOnlyTheAdapterAccessLibrary) {
    auto members = contents(deb(kSimulator));
    ASSERT_EQ(members.size(), 2u);
    ASSERT_TRUE(members.count(packaged("libpqd.so.4")));
    EXPECT_TRUE(members.count(packaged(members[packaged("libpqd.so.4")].target)));
    EXPECT_EQ(field(deb(kSimulator), "Provides"), "libpqd4");
    EXPECT_EQ(field(deb(kSimulator), "Conflicts"), "libpqd4");
    ScratchDir control;
    runCommand("dpkg-deb -e " + shellQuoted(deb(kSimulator).string()) + " " + shellQuoted(control.path().string()));
    for (const char *name : {"postinst", "prerm", "postrm"})
        EXPECT_EQ(readText(control / name).find("hbaconf"), std::string::npos) << name;
}

// --- the maintainer scripts of the library package ---

class MaintainerScripts : public Packages {
  protected:
    void SetUp() override {
        Packages::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        realConf_ = readText("/etc/hba.conf");
        watching_ = true;
        Outcome control = runCommand("dpkg-deb -e " + shellQuoted(deb(kRuntime).string()) + " " +
                                     shellQuoted((dir_ / "control").string()));
        ASSERT_EQ(control.exitCode, 0) << control.err;
        Outcome data = runCommand("dpkg-deb -x " + shellQuoted(deb(kRuntime).string()) + " " +
                                  shellQuoted((dir_ / "root").string()));
        ASSERT_EQ(data.exitCode, 0) << data.err;
        // Every script must call the tool by name, so that these stand-ins are
        // the ones it finds: the packaged tool on a copy, and no ldconfig.
        for (const char *script : {"postinst", "prerm", "postrm"})
            ASSERT_EQ(readText(dir_ / "control" / script).find("/korvan-hbaconf"), std::string::npos) << script;
        fs::create_directory(dir_ / "bin");
        writeText(dir_ / "bin" / "korvan-hbaconf",
                  "#!/bin/sh\nexec " + shellQuoted((dir_ / "root/usr/sbin/korvan-hbaconf").string()) +
                      " \"$@\" --file " + shellQuoted(conf().string()) + "\n");
        // The system's units are never touched either: systemd's helpers do nothing.
        const char *const idle[] = {"ldconfig", "deb-systemd-helper", "deb-systemd-invoke", "systemctl"};
        for (const char *tool : idle)
            writeText(dir_ / "bin" / tool, "#!/bin/sh\nexit 0\n");
        fs::permissions(dir_ / "bin" / "korvan-hbaconf", fs::perms::owner_all);
        for (const char *tool : idle)
            fs::permissions(dir_ / "bin" / tool, fs::perms::owner_all);
        fs::copy_file(kStockConf, conf());
    }
    void TearDown() override {
        if (watching_) {
            EXPECT_EQ(readText("/etc/hba.conf"), realConf_) << "the real /etc/hba.conf changed";
        }
    }

    fs::path conf() const { return dir_ / "hba.conf"; }
    // Runs one maintainer script as dpkg would; a missing one is not run.
    Outcome runScript(const std::string &script, const std::string &args) {
        fs::path file = dir_ / "control" / script;
        if (!fs::exists(file))
            return Outcome{0, "", ""};
        return runCommand("sh " + shellQuoted(file.string()) + " " + args,
                          "PATH=" + shellQuoted((dir_ / "bin").string()) + ":/usr/bin:/bin");
    }
    static std::string registeredLine() {
        return std::string(KORVAN_HBACONF_NAME) + "\t" + KORVAN_REGISTERED_PATH + "\n";
    }

    ScratchDir dir_;
    std::string realConf_;
    bool watching_ = false;
};

TEST_F(MaintainerScripts, AreThereAndRegisterTheInstalledLibrary) {
    for (const char *script : {"postinst", "prerm"}) {
        ASSERT_TRUE(fs::exists(dir_ / "control" / script)) << script;
        EXPECT_NE(fs::status(dir_ / "control" / script).permissions() & fs::perms::owner_exec, fs::perms::none);
    }
    EXPECT_NE(readText(dir_ / "control" / "triggers").find("activate-noawait ldconfig"), std::string::npos);
    std::string postinst = readText(dir_ / "control" / "postinst");
    EXPECT_NE(postinst.find(std::string("korvan-hbaconf add ") + KORVAN_HBACONF_NAME + " " + KORVAN_REGISTERED_PATH),
              std::string::npos)
        << postinst;
    EXPECT_TRUE(fs::is_symlink(dir_ / "root" / fs::path(KORVAN_REGISTERED_PATH).relative_path()))
        << "the registered path is not the packaged library's link";
}

struct Step {
    const char *script;
    const char *args;
    bool registered; // whether the file names the library after this step
};

struct Sequence {
    const char *name;
    std::vector<Step> steps;
};

std::ostream &operator<<(std::ostream &os, const Sequence &s) { return os << s.name; }

class MaintainerSequences : public MaintainerScripts, public ::testing::WithParamInterface<Sequence> {};

// Each sequence starts on a freshly installed package (postinst configure on
// the stock file) and runs the scripts as dpkg does for one action.
TEST_P(MaintainerSequences, KeepTheLineExactlyWhenThePackageIsThere) {
    const std::string stock = readText(kStockConf);
    std::vector<Step> steps{{"postinst", "configure", true}};
    steps.insert(steps.end(), GetParam().steps.begin(), GetParam().steps.end());
    for (const Step &step : steps) {
        Outcome ran = runScript(step.script, step.args);
        ASSERT_EQ(ran.exitCode, 0) << step.script << " " << step.args << ": " << ran.out << ran.err;
        EXPECT_EQ(readText(conf()), step.registered ? stock + registeredLine() : stock)
            << "after " << step.script << " " << step.args;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Dpkg, MaintainerSequences,
    ::testing::Values(
        Sequence{"install", {}},
        Sequence{"reconfigure", {{"postinst", "configure " KORVAN_DEB_VERSION, true}}},
        Sequence{"upgrade",
                 {{"prerm", "upgrade " KORVAN_DEB_VERSION, true},
                  {"postrm", "upgrade " KORVAN_DEB_VERSION, true},
                  {"postinst", "configure " KORVAN_DEB_VERSION, true}}},
        Sequence{"failed_upgrade",
                 {{"prerm", "upgrade " KORVAN_DEB_VERSION, true}, {"prerm", "failed-upgrade 1.0.0-1", true}}},
        Sequence{"remove", {{"prerm", "remove", false}, {"postrm", "remove", false}}},
        Sequence{"purge", {{"prerm", "remove", false}, {"postrm", "remove", false}, {"postrm", "purge", false}}},
        Sequence{"abort_remove", {{"prerm", "remove", false}, {"postinst", "abort-remove", true}}}),
    [](const auto &info) { return std::string(info.param.name); });

// --- installed and purged with dpkg, on an overlay of this system ---

TEST_F(Packages, InstalledTheyServeTheCommonLibraryAndPurgedLeaveHbaConfAsItWas) {
    if (runCommand("unshare --mount true").exitCode != 0)
        GTEST_SKIP() << "mount namespaces are not allowed here (unshare --mount failed)";
    ScratchDir dir;
    for (const char *name : {"upper", "work", "root", "debs"})
        fs::create_directory(dir / name);
    for (const char *name : {kRuntime, kSimulator})
        fs::copy_file(deb(name), dir / "debs" / deb(name).filename());
    // Runs in the overlay's root; each check prints its verdict.
    writeText(dir / "debs" / "check.sh", R"(
        cp /etc/hba.conf /tmp/before
        dpkg -i /debs/*.deb >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; exit 1; }
        grep -qx "$1" /etc/hba.conf && echo "registered"
        krvadm --via-hbaapi --json list >/tmp/list.json 2>/tmp/list.err && echo "listed"
        cat /tmp/list.err
        grep -c '"name": "Korvan-' /tmp/list.json
        dpkg --purge korvanhbaapi korvanhbaapi-sim >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; exit 1; }
        cmp -s /etc/hba.conf /tmp/before && echo "as before"
        [ -e /usr/bin/krvadm ] || echo "gone"
    )");
    std::string root = (dir / "root").string();
    std::string mounts = "mount -t overlay overlay -o lowerdir=/,upperdir=" + (dir / "upper").string() +
                         ",workdir=" + (dir / "work").string() + " " + root + " && mount -t tmpfs tmpfs " + root +
                         "/tmp && mkdir -p " + root + "/debs && mount --bind " + (dir / "debs").string() + " " +
                         root + "/debs && mount --rbind /dev " + root + "/dev && mount -t proc proc " + root + "/proc";
    Outcome usable = runCommand("unshare --mount --pid --fork sh -c " +
                                shellQuoted(mounts + " && chroot " + root + " dpkg --version"));
    if (usable.exitCode != 0)
        GTEST_SKIP() << "no overlay of the root file system here: " << usable.err;
    std::string line = std::string(KORVAN_HBACONF_NAME) + "\t" + KORVAN_REGISTERED_PATH;
    Outcome run = runCommand("unshare --mount --pid --fork sh -c " +
                             shellQuoted(mounts + " && chroot " + root + " sh /debs/check.sh \"$(printf '" + line +
                                         "')\""));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "registered\nlisted\n4\nas before\ngone\n") << run.err;
}

} // namespace

// The Debian packages this build makes (its target "packages"), read with
// dpkg-deb: what each one holds and declares, and what lintian says of them
// all; the library package's maintainer scripts run in the order dpkg runs
// them, with the packaged korvan-hbaconf editing a copy of Debian's stock
// hba.conf (the real /etc/hba.conf is never named). Last, dpkg installs and
// purges them on an overlay of this system in a private mount namespace,
// whose changes vanish with it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

constexpr const char *kLibrary = "libkorvanhbaapi1";
constexpr const char *kTool = "krvadm";
constexpr const char *kRegistration = "korvan-hbaconf";
constexpr const char *kDevelopment = "libkorvanhbaapi-dev";
constexpr const char *kSimulator = "libpqd4-sim";
// The packages are looked for in this directory only. The stock file below is the pattern the
// maintainer script tests copy and compare against, so no test may write to it.
const fs::path kPackages = KORVAN_PACKAGE_DIR;
const fs::path kStockConf = fs::path(KORVAN_TESTS_DIR) / "hbaconf" / "data" / "debian-stock.conf";
const std::string kVersion = KORVAN_DEB_VERSION;

// The packages the build makes, as it lists them for the packaging script.
std::vector<std::string> packageNames() {
    std::vector<std::string> names;
    std::istringstream lines(readText(fs::path(KORVAN_BINARY_DIR) / "packaging" / "packages"));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            names.push_back(line);
    return names;
}

// Finds the built file NAME_VERSION_ARCH.deb by its start, leaving the architecture open. The
// underscore after the name keeps "korvanhbaapi" from matching the file of "korvanhbaapi-dev", and
// the version keeps out a package left from another version. The path is empty when there is no
// such file, which makePackages and the tests check for.
fs::path packageFile(const std::string &name) {
    std::string prefix = name + "_" + kVersion + "_";
    if (fs::is_directory(kPackages))
        for (const auto &entry : fs::directory_iterator(kPackages)) {
            std::string file = entry.path().filename().string();
            if (file.rfind(prefix, 0) == 0 && entry.path().extension() == ".deb")
                return entry.path();
        }
    return {};
}

// Makes the packages when they are missing or older than the build, once for
// all the test processes that ctest runs in parallel.
std::string makePackages() {
    fs::path lockFile = fs::path(KORVAN_BINARY_DIR) / "packages.lock";
    // The lock belongs to the open file, not to the process, so a child that inherited the
    // descriptor could hold it on after this function closes it. O_CLOEXEC keeps it from the cmake
    // run below.
    int lock = open(lockFile.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0)
        return "cannot lock " + lockFile.string();
    std::string failure;
    Outcome made = runCommand("cmake --build " + shellQuoted(KORVAN_BINARY_DIR) + " --target packages");
    if (made.exitCode != 0)
        failure = "making the packages failed:\n" + made.out + made.err;
    // A target that succeeds could still leave a package out, so each listed name is looked up as
    // well. Only the first failure is kept: after a failed build, the names of missing packages
    // would add nothing.
    for (const std::string &name : packageNames())
        if (failure.empty() && packageFile(name).empty())
            failure = "no package " + name + " in " + kPackages.string();
    // Closing the descriptor releases the lock. It comes after the lookup, so that no other test
    // process remakes the packages while this one still searches the directory.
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
        // A link's line reads "lrwxrwxrwx root/root 0 DATE TIME ./usr/lib/libx.so.1 ->
        // libx.so.1.0", eight words. A regular file's line ends after the path, which leaves
        // `arrow` and `target` empty. Splitting at blanks means that a path with a blank in it
        // would be cut short.
        std::string mode, owner, size, date, time, path, arrow, target;
        words >> mode >> owner >> size >> date >> time >> path >> arrow >> target;
        if (mode.empty() || mode[0] == 'd')
            continue;
        // Drops the "./" that dpkg-deb puts before each path, so that the keys compare equal to
        // the paths from packaged() and the file lists below.
        members[path.substr(2)] = {mode, target};
    }
    return members;
}

std::set<std::string> paths(const std::map<std::string, Member> &members) {
    std::set<std::string> found;
    for (const auto &[path, member] : members)
        found.insert(path);
    return found;
}

// The value of one control field. Asked for a single field, dpkg-deb prints the value without the
// field's name, so only the newline at its end has to go. A field the package lacks gives an empty
// string, which then fails an exact comparison with the expected value.
std::string field(const fs::path &deb, const std::string &name) {
    std::string value = runCommand("dpkg-deb -f " + shellQuoted(deb.string()) + " " + name).out;
    while (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

// A path in the packages' library directory, as dpkg-deb shows it.
std::string packaged(const std::string &path) {
    // relative_path() takes off the leading slash: "/usr/lib/x" becomes "usr/lib/x", the form of
    // the keys in contents(). It also lets the result be appended to a scratch directory, where an
    // absolute path would replace the directory.
    return (fs::path(KORVAN_PACKAGED_LIBDIR).relative_path() / path).string();
}

std::string completion(const std::string &tool) {
    // The completion directory has to be relative to /usr: joined to "usr", an absolute path would
    // replace it, and the result would no longer match a path in a package.
    return (fs::path("usr") / KORVAN_BASH_COMPLETION_DIR / tool).string();
}

// The manual pages whose names start with `prefix`.
std::set<std::string> manualPages([[maybe_unused]] const std::string &prefix) {
    // The set stays empty in a build without manual pages, so the expected file lists shrink with
    // the packages. The prefix "krvadm" takes in the page of each command group too, since those
    // names start with "krvadm-".
    std::set<std::string> pages;
#ifdef KORVAN_MAN_DIR
    for (const auto &page : fs::directory_iterator(KORVAN_MAN_DIR))
        if (page.path().filename().string().rfind(prefix, 0) == 0)
            pages.insert("usr/share/man/man8/" + page.path().filename().string());
#endif
    return pages;
}

// The name of the library's link, taken from the path that goes into hba.conf, so that the tests
// of the package's files and those of the registration cannot expect different names.
std::string soname() { return fs::path(KORVAN_REGISTERED_PATH).filename().string(); }

// Makes the packages before the first test of a suite and keeps the outcome in static members;
// SetUp then reports it for each test. The fixtures derived from this one share those members, and
// each of their suites goes through SetUpTestSuite again.
class Packages : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (runCommand("command -v dpkg-deb && command -v dpkg-gencontrol").exitCode != 0) {
            skip_ = "dpkg-deb or dpkg-gencontrol is missing (packages dpkg, dpkg-dev): no packages";
            return;
        }
        failure_ = makePackages();
    }
    void SetUp() override {
        // The skip comes first: when the dpkg tools are missing, makePackages has not run and an
        // empty `failure_` says nothing about the packages.
        if (!skip_.empty())
            GTEST_SKIP() << skip_;
        ASSERT_EQ(failure_, "");
    }
    static fs::path deb(const std::string &name) { return packageFile(name); }
    // The control members of a package (control, md5sums, scripts, ...) unpacked.
    static fs::path control(const std::string &name, const ScratchDir &dir) {
        // The directory carries the package's name, so one scratch directory can take the control
        // members of several packages without mixing them.
        fs::path to = dir / ("control-" + name);
        runCommand("dpkg-deb -e " + shellQuoted(deb(name).string()) + " " + shellQuoted(to.string()));
        return to;
    }

    static inline std::string skip_;
    static inline std::string failure_;
};

// --- what each package holds and declares ---

struct PackageCase {
    const char *name;
    // A function and not a ready set, so that the directories of headers and manual pages are read
    // when the test runs and not while the parameters are being built.
    std::set<std::string> (*files)(); // besides the copyright file and the changelog
    std::set<std::string> controlFiles; // besides control and md5sums
    const char *section;
    // Looked for as plain text within the whole Depends field, so a version relation must be
    // written exactly as the package has it, blanks and brackets included. A bare name also
    // matches inside a longer one: "libhbaapi2" would be found in "libhbaapi2x".
    std::vector<std::string> depends; // each in Depends
    std::vector<std::string> notDepends;
    std::map<std::string, std::string> fields; // each exactly so
};

// GoogleTest prints a parameter through this operator; without it a failing case would be shown as
// raw bytes instead of the package's name.
std::ostream &operator<<(std::ostream &os, const PackageCase &c) { return os << c.name; }

std::set<std::string> libraryFiles() { return {packaged(soname()), packaged(KORVAN_LIBRARY_FILE)}; }

std::set<std::string> toolFiles() {
    std::set<std::string> files = manualPages("krvadm");
    files.insert({"usr/bin/krvadm", completion("krvadm"), "usr/lib/systemd/system/korvan-metrics.service",
                  "usr/lib/systemd/system/korvan-metrics.timer", "usr/lib/systemd/system/krvadm-events.service",
                  "usr/share/lintian/overrides/krvadm", "usr/share/krvadm/prometheus/korvan-fc-alerts.yml"});
    return files;
}

std::set<std::string> registrationFiles() {
    std::set<std::string> files = manualPages("korvan-hbaconf");
    files.insert({"usr/sbin/korvan-hbaconf", completion("korvan-hbaconf")});
    return files;
}

// The headers come from a listing of the source tree, so a new one in include/korvan or
// include/pqd is expected in the package without a change here. The listing does not go into
// subdirectories, and each entry keeps its family's directory below usr/include/korvanhbaapi.
std::set<std::string> developmentFiles() {
    std::set<std::string> files{packaged("libkorvanhbaapi.so"), packaged("pkgconfig/korvanhbaapi.pc")};
    for (const char *family : {"korvan", "pqd"})
        for (const auto &h : fs::directory_iterator(fs::path(KORVAN_SOURCE_DIR) / "include" / family))
            files.insert("usr/include/korvanhbaapi/" + std::string(family) + "/" + h.path().filename().string());
    return files;
}

std::set<std::string> simulatorFiles() {
    return {packaged("libpqd.so.4"), packaged(KORVAN_PQD_FILE), "usr/share/lintian/overrides/libpqd4-sim"};
}

std::set<std::string> noFiles() { return {}; }

// In a Debian relation "<<" means strictly earlier: 1.0.0-1 falls under it, 1.0.0-2 does not.
// Breaks and Replaces together let dpkg hand files over from the old package to the ones that now
// hold them.
const std::string kSplit = "(<< 1.0.0-2)"; // the version that split the packages of 1.0.0-1

class EachPackage : public Packages, public ::testing::WithParamInterface<PackageCase> {};

TEST_P(EachPackage, HoldsItsFilesAndDeclaresItsRelations) {
    const PackageCase &c = GetParam();
    fs::path file = deb(c.name);
    ASSERT_FALSE(file.empty()) << c.name;
    std::set<std::string> expected = c.files();
    for (const char *doc : {"copyright", "changelog.Debian.gz"})
        expected.insert("usr/share/doc/" + std::string(c.name) + "/" + doc);
    // The sets must be equal, so a file that slipped into the package fails the test just as a
    // missing one does. The same holds for the control members below: an unexpected maintainer
    // script is an error.
    EXPECT_EQ(paths(contents(file)), expected);

    ScratchDir dir;
    std::set<std::string> controlFiles = c.controlFiles;
    controlFiles.insert({"control", "md5sums"});
    std::set<std::string> found;
    for (const auto &entry : fs::directory_iterator(control(c.name, dir)))
        found.insert(entry.path().filename().string());
    EXPECT_EQ(found, controlFiles);

    EXPECT_EQ(field(file, "Section"), c.section);
    std::string depends = field(file, "Depends");
    for (const std::string &needed : c.depends)
        EXPECT_NE(depends.find(needed), std::string::npos) << needed << " not in " << depends;
    for (const std::string &unwanted : c.notDepends)
        EXPECT_EQ(depends.find(unwanted), std::string::npos) << unwanted << " in " << depends;
    for (const auto &[name, value] : c.fields)
        EXPECT_EQ(field(file, name), value) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Debian, EachPackage,
    ::testing::Values(
        PackageCase{kLibrary,
                    libraryFiles,
                    {"postinst", "prerm", "shlibs", "symbols", "triggers"},
                    "libs",
                    {"libpqd4", "libhbaapi2", "korvan-hbaconf", "libc6"},
                    {"krvadm"},
                    {}},
        PackageCase{kTool,
                    toolFiles,
                    {"postinst", "prerm", "postrm"},
                    "admin",
                    {"libkorvanhbaapi1 (= " + kVersion + ")", "libhbaapi2", "libc6"},
                    {},
                    {{"Breaks", "korvanhbaapi " + kSplit}, {"Replaces", "korvanhbaapi " + kSplit}}},
        // The library's scripts run it: it must not need the library.
        PackageCase{kRegistration,
                    registrationFiles,
                    {},
                    "admin",
                    {"libc6"},
                    {"libkorvanhbaapi1"},
                    {{"Breaks", "korvanhbaapi " + kSplit}, {"Replaces", "korvanhbaapi " + kSplit}}},
        PackageCase{kDevelopment,
                    developmentFiles,
                    {},
                    "libdevel",
                    {"libkorvanhbaapi1 (= " + kVersion + ")", "libhbaapi-dev"},
                    {},
                    {{"Breaks", "korvanhbaapi-dev " + kSplit}}},
        PackageCase{kSimulator,
                    simulatorFiles,
                    {"shlibs", "symbols", "triggers"},
                    "libs",
                    {"libc6"},
                    {},
                    {{"Provides", "libpqd4"}, {"Conflicts", "libpqd4"}}},
        PackageCase{"korvanhbaapi",
                    noFiles,
                    {},
                    "oldlibs",
                    {"libkorvanhbaapi1 (>= " + kVersion + ")", "krvadm (>= " + kVersion + ")"},
                    {},
                    {{"Architecture", "all"}}},
        PackageCase{"korvanhbaapi-dev",
                    noFiles,
                    {},
                    "oldlibs",
                    {"libkorvanhbaapi-dev (>= " + kVersion + ")"},
                    {},
                    {{"Architecture", "all"}}}),
    [](const auto &info) {
        std::string name = info.param.name;
        for (char &c : name)
            if (c == '-')
                c = '_';
        return name;
    });

TEST_F(Packages, LibrariesAreReadOnlyFilesBehindTheirSonameLinksWithShlibsAndTheLoaderTrigger) {
    struct Library {
        const char *package;
        std::string soname;
        std::string file;
        std::string shlibs;  // the line that names it
        std::string symbols; // the first line of its symbols file
        std::string entryPoint;
    };
    for (const Library &library :
         {Library{kLibrary, soname(), KORVAN_LIBRARY_FILE, "libkorvanhbaapi 1 libkorvanhbaapi1 (>= 1.0.0)",
                  soname() + " libkorvanhbaapi1 #MINVER#", "\n KORVAN_GetVersion@Base 1.0.0\n"},
          Library{kSimulator, "libpqd.so.4", KORVAN_PQD_FILE, "libpqd 4 libpqd4", "libpqd.so.4 libpqd4 #MINVER#",
                  "\n GetAdapterAttributes@Base 0\n"}}) {
        auto members = contents(deb(library.package));
        EXPECT_EQ(members[packaged(library.soname)].target, library.file) << library.package;
        EXPECT_EQ(members[packaged(library.file)].mode, "-rw-r--r--") << library.package;
        ScratchDir dir;
        fs::path controlDir = control(library.package, dir);
        EXPECT_NE(readText(controlDir / "shlibs").find(library.shlibs + "\n"), std::string::npos) << library.package;
        EXPECT_EQ(readText(controlDir / "triggers"), "activate-noawait ldconfig\n") << library.package;
        // The symbols file: the library's C entry points with the version
        // that brought them (what dpkg-shlibdeps makes the dependencies of).
        std::string symbols = readText(controlDir / "symbols");
        EXPECT_EQ(symbols.rfind(library.symbols + "\n", 0), 0u) << library.package << ":\n" << symbols.substr(0, 200);
        EXPECT_NE(symbols.find(library.entryPoint), std::string::npos) << library.package;
    }
    EXPECT_EQ(contents(deb(kDevelopment))[packaged("libkorvanhbaapi.so")].target, soname());
}

TEST_F(Packages, ThePkgConfigFileNamesThePackagesPrefix) {
    ScratchDir dir;
    ASSERT_EQ(runCommand("dpkg-deb -x " + shellQuoted(deb(kDevelopment).string()) + " " + shellQuoted(dir.path().string()))
                  .exitCode,
              0);
    std::string pc = readText(dir / packaged("pkgconfig/korvanhbaapi.pc"));
    EXPECT_NE(pc.find("prefix=/usr\n"), std::string::npos) << pc;
    // The expected line keeps "${exec_prefix}" as text, for pkg-config to expand. With a library
    // directory of /usr/lib/x, the path relative to /usr is "lib/x" and the line must read
    // "libdir=${exec_prefix}/lib/x".
    EXPECT_NE(pc.find("libdir=${exec_prefix}/" + fs::path(KORVAN_PACKAGED_LIBDIR).lexically_relative("/usr").string() +
                      "\n"),
              std::string::npos)
        << pc;
    EXPECT_NE(pc.find("includedir=${prefix}/include\n"), std::string::npos) << pc;
}

TEST_F(Packages, EveryPackageHasTheCopyrightFileAndTheChangelogOfItsVersion) {
    for (const std::string &name : packageNames()) {
        ScratchDir dir;
        ASSERT_EQ(runCommand("dpkg-deb -x " + shellQuoted(deb(name).string()) + " " + shellQuoted(dir.path().string()))
                      .exitCode,
                  0)
            << name;
        fs::path doc = dir / "usr/share/doc" / name;
        EXPECT_EQ(readText(doc / "copyright").rfind("Format: ", 0), 0u) << name;
        std::string changelog = runCommand("gzip -dc " + shellQuoted((doc / "changelog.Debian.gz").string())).out;
        // The changelog names the source package, so its first entry starts with "korvanhbaapi" in
        // each binary package, whatever that package is called.
        EXPECT_EQ(changelog.rfind("korvanhbaapi (" + kVersion + ") ", 0), 0u) << name << ": " << changelog;
    }
}

// Once for every package together, and in the release build only: lintian
// takes seconds, and the packages of a sanitizer build are not shipped. Not
// even an information tag: the build flags are Debian's (hardening), the
// binaries stripped as dh_strip strips them, the libraries have symbols
// files.
TEST_F(Packages, LintianFindsNothing) {
#ifdef KORVAN_SANITIZED_BUILD
    GTEST_SKIP() << "a sanitizer build: lintian checks the packages of the release build";
#endif
    if (runCommand("command -v lintian").exitCode != 0)
        GTEST_SKIP() << "lintian is not installed (apt-get install lintian)";
    std::string command = "lintian --no-tag-display-limit --display-info";
    if (geteuid() == 0)
        command += " --allow-root";
    // Lintian reads words out of the bytes of machine code (such as "wtH"),
    // which change from build to build with the code and its paths; the
    // tools' own texts are checked by their tests and manual pages.
    command += " --suppress-tags spelling-error-in-binary";
#ifndef KORVAN_MAN_DIR
    command += ",binary-without-manpage"; // built without the manual pages on purpose
#endif
    for (const std::string &name : packageNames())
        command += " " + shellQuoted(deb(name).string());
    Outcome run = runCommand(command);
    std::string complaints;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0 || line.rfind("I: ", 0) == 0)
            complaints += line + "\n";
    EXPECT_EQ(complaints, "");
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
}

// Made again from the same build, the packages are the same bytes: their
// dates are the changelog's, whenever they are made. (Two build trees of one
// commit give the same binaries as well: no build path is left in them.)
// Two of them are made again, to keep it short: the library (stripped, with
// its symbols file, scripts and trigger) and a package of every
// architecture.
// In the release build only, as lintian: the packages of a sanitizer build
// are not shipped, are not built with Debian's flags (which map the build
// tree out of the debug information) and take minutes to make again.
TEST_F(Packages, AreMadeAgainByteForByte) {
#ifdef KORVAN_SANITIZED_BUILD
    GTEST_SKIP() << "a sanitizer build: the release build's packages are made again";
#endif
    ScratchDir again;
    const std::vector<std::string> remade = {kLibrary, "korvanhbaapi"};
    fs::path lockFile = fs::path(KORVAN_BINARY_DIR) / "packages.lock";
    int lock = open(lockFile.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    ASSERT_TRUE(lock >= 0 && flock(lock, LOCK_EX) == 0) << lockFile;
    Outcome made = runCommand("sh " + shellQuoted(KORVAN_MAKE_PACKAGES) + " " + shellQuoted(again.path().string()) +
                              " " + remade[0] + " " + remade[1]);
    close(lock);
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    for (const std::string &name : remade) {
        fs::path first = deb(name), second = again / first.filename();
        EXPECT_TRUE(readText(first) == readText(second)) << first.filename() << " differs when made again";
    }
    for (const char *binary : {"usr/bin/krvadm", "usr/sbin/korvan-hbaconf"}) {
        ScratchDir unpacked;
        for (const std::string &name : packageNames())
            runCommand("dpkg-deb -x " + shellQuoted(deb(name).string()) + " " + shellQuoted(unpacked.path().string()));
        EXPECT_EQ(readText(unpacked / binary).find(KORVAN_BINARY_DIR), std::string::npos) << binary;
        EXPECT_EQ(readText(unpacked / binary).find(KORVAN_SOURCE_DIR), std::string::npos) << binary;
    }
}

// Each package file is an output of the build's rule, so that one that is
// gone is made again (a stamp beside them would say they are there).
TEST_F(Packages, AreTheOutputsOfThePackagesTarget) {
    if (std::string(KORVAN_CMAKE_GENERATOR) != "Ninja")
        GTEST_SKIP() << "the build's rules are asked through ninja; this build is " << KORVAN_CMAKE_GENERATOR;
    for (const std::string &name : packageNames()) {
        Outcome query = runCommand("ninja -C " + shellQuoted(KORVAN_BINARY_DIR) + " -t query " +
                                   shellQuoted(deb(name).string()));
        EXPECT_EQ(query.exitCode, 0) << name << ": " << query.out << query.err;
        EXPECT_NE(query.out.find("input: CUSTOM_COMMAND"), std::string::npos) << name << ":\n" << query.out;
    }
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
        Outcome control = runCommand("dpkg-deb -e " + shellQuoted(deb(kLibrary).string()) + " " +
                                     shellQuoted((dir_ / "control").string()));
        ASSERT_EQ(control.exitCode, 0) << control.err;
        for (const char *package : {kLibrary, kRegistration}) {
            Outcome data = runCommand("dpkg-deb -x " + shellQuoted(deb(package).string()) + " " +
                                      shellQuoted((dir_ / "root").string()));
            ASSERT_EQ(data.exitCode, 0) << data.err;
        }
        // Every script must call the tool by name, so that these stand-ins are
        // the ones it finds: the packaged tool on a copy, and no ldconfig.
        for (const char *script : {"postinst", "prerm", "postrm"})
            ASSERT_EQ(readText(dir_ / "control" / script).find("/korvan-hbaconf"), std::string::npos) << script;
        fs::create_directory(dir_ / "bin");
        // The library is unpacked under root/, not on this system: the
        // stand-in finds it there and has add take the system's path.
        std::string root = shellQuoted((dir_ / "root").string());
        writeText(dir_ / "bin" / "korvan-hbaconf",
                  "#!/bin/sh\nif [ \"$1\" = add ]; then\n  [ -f " + root + "\"$3\" ] || exit 1\n"
                  "  set -- \"$@\" --force\nfi\nexec " +
                      shellQuoted((dir_ / "root/usr/sbin/korvan-hbaconf").string()) + " \"$@\" --file " +
                      shellQuoted(conf().string()) + "\n");
        writeText(dir_ / "bin" / "ldconfig", "#!/bin/sh\nexit 0\n");
        for (const char *tool : {"korvan-hbaconf", "ldconfig"})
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
        // A script the package does not have counts as a success, as it does for dpkg. The
        // sequences below can therefore name postrm although the library package has none.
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
        EXPECT_EQ(readText(dir_ / "control" / script).find("ldconfig"), std::string::npos)
            << script << ": the trigger runs ldconfig";
    }
    std::string postinst = readText(dir_ / "control" / "postinst");
    EXPECT_NE(postinst.find(std::string("korvan-hbaconf add ") + KORVAN_HBACONF_NAME + " " + KORVAN_REGISTERED_PATH),
              std::string::npos)
        << postinst;
    // The registered path is absolute; its root is taken off so that the link is looked up in the
    // unpacked package and not on the running system.
    EXPECT_TRUE(fs::is_symlink(dir_ / "root" / fs::path(KORVAN_REGISTERED_PATH).relative_path()))
        << "the registered path is not the packaged library's link";
}

// The korvanhbaapi package of 1.0.0-1 registered its library in /usr/lib; its
// prerm keeps the line on the upgrade to the transitional package, and the
// new library's postinst moves it.
TEST_F(MaintainerScripts, ConfigureMovesTheLineOfTheLibraryInItsOldPlace) {
    const std::string stock = readText(kStockConf);
    writeText(conf(), stock + KORVAN_HBACONF_NAME + "\t/usr/lib/libkorvanhbaapi.so.1\n");
    Outcome ran = runScript("postinst", "configure");
    ASSERT_EQ(ran.exitCode, 0) << ran.out << ran.err;
    // The whole file is compared, so the old line must be gone, not merely joined by a second one
    // for the new path.
    EXPECT_EQ(readText(conf()), stock + registeredLine());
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
    // The "install" sequence has no steps of its own and tests this one alone. For "remove" the
    // list becomes postinst configure, prerm remove, postrm remove, and the line is expected after
    // the first and no longer after the other two.
    std::vector<Step> steps{{"postinst", "configure", true}};
    steps.insert(steps.end(), GetParam().steps.begin(), GetParam().steps.end());
    for (const Step &step : steps) {
        Outcome ran = runScript(step.script, step.args);
        ASSERT_EQ(ran.exitCode, 0) << step.script << " " << step.args << ": " << ran.out << ran.err;
        // Comparing the whole file shows that the line is there exactly once while registered, and
        // that taking it out restores the stock text byte for byte.
        EXPECT_EQ(readText(conf()), step.registered ? stock + registeredLine() : stock)
            << "after " << step.script << " " << step.args;
    }
}

// On an upgrade the line has to survive the old package's prerm, while on a removal prerm takes it
// out. In "abort_remove" dpkg gives up after prerm has run, so postinst must put the line back. In
// "failed_upgrade" the second prerm stands for the new package's script, which dpkg tries when the
// old one fails.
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
    // The overlay puts its changes in upper and needs work, an empty directory on the same file
    // system, for its own use; root is where it is mounted, and debs holds the packages and the
    // check script.
    for (const char *name : {"upper", "work", "root", "debs"})
        fs::create_directory(dir / name);
    std::string names;
    for (const std::string &name : packageNames()) {
        fs::copy_file(deb(name), dir / "debs" / deb(name).filename());
        // Each name gets a blank before it, since the list is pasted right after "dpkg --purge" in
        // the script.
        names += " " + name;
    }
    // Runs in the overlay's root; each check prints its verdict. Bash finds
    // the completion where bash-completion looks for it, when it is there.
    writeText(dir / "debs" / "check.sh", R"(
        cp /etc/hba.conf /tmp/before
        dpkg -i /debs/*.deb >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; exit 1; }
        grep -qx "$1" /etc/hba.conf && echo "registered"
        timer=/etc/systemd/system/timers.target.wants/korvan-metrics.timer
        [ -L $timer ] && echo "timer enabled"
        krvadm --via-hbaapi --json list >/tmp/list.json 2>/tmp/list.err && echo "listed"
        cat /tmp/list.err
        grep -c '"name": "Korvan-' /tmp/list.json
        if [ -f /usr/share/bash-completion/bash_completion ]; then
            bash -c '. /usr/share/bash-completion/bash_completion; __load_completion krvadm
                     COMP_WORDS=(krvadm lis); COMP_CWORD=1; COMP_LINE="krvadm lis"; COMP_POINT=10
                     _korvan_complete; echo "completed ${COMPREPLY[*]}"'
        else
            echo "completed list"
        fi
        dpkg --purge)" + names + R"( >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; exit 1; }
        cmp -s /etc/hba.conf /tmp/before && echo "as before"
        [ -e /usr/bin/krvadm ] || [ -e $timer ] || echo "gone"
    )");
    // The order of the mounts matters: the overlay comes first, and the others go on top of it.
    // The tmpfs hides the system's /tmp, so the packages come in through a bind mount at /debs.
    // /proc is mounted anew because the commands run in a PID namespace of their own.
    std::string root = (dir / "root").string();
    std::string mounts = "mount -t overlay overlay -o lowerdir=/,upperdir=" + (dir / "upper").string() +
                         ",workdir=" + (dir / "work").string() + " " + root + " && mount -t tmpfs tmpfs " + root +
                         "/tmp && mkdir -p " + root + "/debs && mount --bind " + (dir / "debs").string() + " " +
                         root + "/debs && mount --rbind /dev " + root + "/dev && mount -t proc proc " + root + "/proc";
    // A trial with the same mounts and a harmless command tells a system that cannot do this,
    // where the test is skipped, from packages that fail to install. The mounts end with the
    // trial's namespace, so the real run makes them again.
    Outcome usable = runCommand("unshare --mount --pid --fork sh -c " +
                                shellQuoted(mounts + " && chroot " + root + " dpkg --version"));
    if (usable.exitCode != 0)
        GTEST_SKIP() << "no overlay of the root file system here: " << usable.err;
    // No newline at the end here: the check script hands this to grep -x, which compares it with a
    // whole line of hba.conf.
    std::string line = std::string(KORVAN_HBACONF_NAME) + "\t" + KORVAN_REGISTERED_PATH;
    Outcome run = runCommand("unshare --mount --pid --fork sh -c " +
                             shellQuoted(mounts + " && chroot " + root + " sh /debs/check.sh \"$(printf '" + line +
                                         "')\""));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // The verdicts must come complete and in this order, so a check that fails shows as a missing
    // line. Between "listed" and the count the script prints what krvadm wrote to its error
    // output, so that has to be empty; the 4 is the number of lines in the JSON list with a name
    // starting "Korvan-".
    EXPECT_EQ(run.out, "registered\ntimer enabled\nlisted\n4\ncompleted list\nas before\ngone\n") << run.err;
}

} // namespace

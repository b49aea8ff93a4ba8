// krvadm support FILE: one tar.gz with every listing as JSON, the
// configuration files, the versions and a manifest of what could not be
// collected and why; nothing else in it and nothing left behind; on the
// built-in world and on a world file of many adapters.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/config_root.h"
#include "support/krvadm.h"
#include "support/process.h"
#include "support/scale_worlds.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

using korvan::test::ConfigRoot;
using korvan::test::krvadm;
using korvan::test::manyAdaptersWorld;
using korvan::test::Outcome;
using korvan::test::readText;
using korvan::test::runCommand;
using korvan::test::ScratchDir;
using korvan::test::shellQuoted;
using korvan::test::writeText;

constexpr const char *kConfig = "char *ravn_fcp_bind_WWNN[] = {0};\n"
                                "char *ravn_fcp_bind_WWPN[]= {\"2000000000000001:ravn0t0\",\n"
                                "                            0};\n"
                                "char *ravn_fcp_bind_DID[]  = {0};\nint ravn_fcp_bind_method = 2;\n";
// The listings of the host and of each adapter (with its event history),
// and the files of the host (its configuration, kernel, driver and FC
// devices).
constexpr std::size_t kHostListings = 5, kAdapterListings = 11, kFiles = 8;

class KrvadmSupport : public ::testing::Test {
  protected:
    // The one binding in kConfig is for ravn0, and it is the single entry that adapter 0's listing
    // must show.
    void SetUp() override {
        config_.writeConfig(kConfig);
        // support() hands this directory to krvadm as TMPDIR. It has to exist beforehand, since
        // krvadm refuses a TMPDIR that names no directory.
        fs::create_directory(dir_ / "tmp");
    }
    // krvadm support with its own temporary directory, on the built-in world
    // unless `world` is given.
    Outcome support(const std::string &file, const std::string &world = "") {
        std::string env = "TMPDIR=" + shellQuoted((dir_ / "tmp").string()) +
                          " KORVAN_ROOT=" + shellQuoted(config_.path("/").string());
        // Without a world the variable is removed, not just left unset here: a value inherited
        // from whoever runs the tests would replace the built-in adapters, and the counts below
        // rely on there being four.
        env += world.empty() ? " env -u PQD_SIM_WORLD" : " PQD_SIM_WORLD=" + shellQuoted(world);
        return krvadm("support " + shellQuoted(file), env);
    }
    // Unpacks the archive; the names of what it holds.
    std::set<std::string> unpack(const fs::path &archive) {
        // An existing directory is kept as it is, so a second unpack in the same test would mix
        // its files with those of the first.
        fs::create_directory(dir_ / "out");
        Outcome run = runCommand("tar -xzf " + shellQuoted(archive.string()) + " -C " +
                                 shellQuoted((dir_ / "out").string()));
        // The check is not fatal because the ASSERT macros need a function that returns void;
        // after a failed tar the set holds whatever was extracted.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::set<std::string> names;
        // Directories are skipped and names are relative to out/, for example
        // korvan-support/adapter-0/ports.json.
        for (const auto &e : fs::recursive_directory_iterator(dir_ / "out"))
            if (e.is_regular_file())
                names.insert(fs::relative(e.path(), dir_ / "out").string());
        return names;
    }
    nlohmann::json jsonFile(const std::string &name) {
        // Parsing without exceptions turns bad text into a discarded value, which the first test
        // looks for with is_discarded().
        return nlohmann::json::parse(readText(dir_ / "out" / name), nullptr, false);
    }

    ConfigRoot config_;
    ScratchDir dir_;
};

TEST_F(KrvadmSupport, PacksEveryListingTheConfigurationAndTheVersions) {
    fs::path archive = dir_ / "korvan-support.tar.gz";
    Outcome run = support(archive.string());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto names = unpack(archive);
    // A sample with at least one file from each of the four adapters; the full number is checked
    // through the summary at the end.
    for (const char *name : {"adapters.json", "statistics.json", "luns.json", "metrics.json", "versions.json",
                             "manifest.json", "etc/ravn.conf", "adapter-0/ports.json", "adapter-0/bindings.json",
                             "adapter-3/diagnostics.json", "adapter-2/load-lists.json", "adapter-1/event-buffer.json",
                             "adapter-1/targets.json", "adapter-2/adapter.json", "adapter-2/boot-bios.json"})
        EXPECT_TRUE(names.contains("korvan-support/" + std::string(name))) << name;
    for (const auto &name : names) {
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix.
        EXPECT_EQ(name.rfind("korvan-support/", 0), 0u) << "outside the archive's folder: " << name;
        if (name.ends_with(".json")) {
            EXPECT_FALSE(jsonFile(name).is_discarded()) << name << " is no JSON";
        }
    }
    EXPECT_EQ(readText(dir_ / "out/korvan-support/etc/ravn.conf"), kConfig);
    EXPECT_EQ(jsonFile("korvan-support/adapters.json").size(), 4u);
    EXPECT_EQ(jsonFile("korvan-support/adapter-0/bindings.json")["bindings"].size(), 1u) << "adapter 0 has driver 7";
    auto versions = jsonFile("korvan-support/versions.json");
    // The newline closes the comparison: a bundle that recorded 1.2 would not pass for a tool that
    // prints 1.20.
    EXPECT_EQ(krvadm("--version").out.rfind("krvadm " + versions["krvadm"].get<std::string>() + "\n", 0), 0u);
    EXPECT_EQ(versions["adapter_access_library"]["version"], "4.0.0");
    EXPECT_FALSE(versions["library"]["file"].is_null());

    auto summary = nlohmann::json::parse(krvadm("--json support " + shellQuoted((dir_ / "again.tar.gz").string()),
                                                "TMPDIR=" + shellQuoted((dir_ / "tmp").string()) +
                                                    " env -u PQD_SIM_WORLD")
                                             .out);
    // The folder is the archive's name without its whole ending, so both .tar.gz here and .tgz in
    // the next test are cut off.
    EXPECT_EQ(summary["folder"], "again");
    // This makes 4 + 4 * 10 + 3 = 47. Listings that failed count as entries too, such as the
    // bindings of adapter 1.
    EXPECT_EQ(summary["entries"], kHostListings + 4 * kAdapterListings + kFiles);
}

// Drivers 8 and later keep no bindings in the configuration: those listings
// do not apply, which is no failure, and the manifest says so, as it says
// what else was not collected.
TEST_F(KrvadmSupport, TheManifestSaysWhatFailedAndWhy) {
    fs::path archive = dir_ / "bundle.tgz";
    Outcome run = support(archive.string());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("krvadm: support: "), std::string::npos) << run.err;
    unpack(archive);
    auto manifest = jsonFile("bundle/manifest.json");
    ASSERT_TRUE(manifest["entries"].is_array());
    std::map<std::string, nlohmann::json> byFile;
    for (const auto &e : manifest["entries"])
        byFile[e["file"]] = e;
    const auto &failed = byFile["adapter-1/bindings.json"];
    EXPECT_EQ(failed["collected"], false);
    EXPECT_EQ(failed["not_applicable"], true);
    EXPECT_EQ(failed["exit_status"], 1);
    EXPECT_EQ(failed["source"], "krvadm --json bindings 1");
    EXPECT_NE(failed["error"].get<std::string>().find("not supported"), std::string::npos) << failed;
    EXPECT_FALSE(fs::exists(dir_ / "out/bundle/adapter-1/bindings.json")) << "a listing that failed has no file";
    const auto &ports = byFile["adapter-2/ports.json"];
    EXPECT_EQ(ports["collected"], true);
    EXPECT_TRUE(ports["error"].is_null());
    EXPECT_NE(byFile["etc/ravn.conf"]["source"].get<std::string>().find(" -> "), std::string::npos)
        << "the link and the file it leads to";
    std::size_t failures = 0, notApplicable = 0;
    for (const auto &e : manifest["entries"]) {
        failures += e["collected"] == false && e["not_applicable"] == false;
        notApplicable += e["not_applicable"] == true;
    }
    EXPECT_EQ(manifest["failed"], failures);
    EXPECT_EQ(manifest["not_applicable"], notApplicable);
    EXPECT_GE(notApplicable, 6u) << "bindings and binding support of the three adapters of driver 8";
    bool hbaConf = fs::exists("/etc/hba.conf");
    EXPECT_EQ(byFile["etc/hba.conf"]["collected"], hbaConf);
}

TEST_F(KrvadmSupport, LeavesNothingBehindAndRefusesWhatItCannotWrite) {
    fs::path archive = dir_ / "k.tar.gz";
    ASSERT_EQ(support(archive.string()).exitCode, 0);
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "the staging directory is removed";
    // The archive's own folder is checked as well, so that a partial file under another name would
    // be noticed.
    std::set<std::string> left;
    for (const auto &e : fs::directory_iterator(dir_.path()))
        left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"k.tar.gz", "tmp"}));
    struct stat info {};
    ASSERT_EQ(stat(archive.c_str(), &info), 0);
    // The mask keeps the bits of group and others: mode 0600 gives 0, while 0644 would give 044
    // and fail.
    EXPECT_EQ(info.st_mode & 0077, 0u) << "the archive holds the host's configuration: its owner's only";

    // A folder that does not exist is a failure of the run, with status 1; the empty name at the
    // end is a usage error, with status 2.
    Outcome nowhere = support((dir_ / "missing" / "k.tar.gz").string());
    EXPECT_EQ(nowhere.exitCode, 1);
    EXPECT_EQ(nowhere.out, "");
    EXPECT_NE(nowhere.err.find("krvadm: cannot write in"), std::string::npos) << nowhere.err;
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
    EXPECT_EQ(support("").exitCode, 2);
}

// A TMPDIR that names no directory is named in the refusal, with what to do.
TEST_F(KrvadmSupport, SaysWhenTmpdirNamesNoDirectory) {
    // Nothing creates this directory. The test calls krvadm directly because support() would set
    // TMPDIR to one that exists.
    fs::path missing = dir_ / "gone";
    Outcome run = krvadm("support " + shellQuoted((dir_ / "k.tar.gz").string()),
                         "TMPDIR=" + shellQuoted(missing.string()));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "krvadm: cannot make a temporary directory for the files of the support archive in " +
                           missing.string() +
                           ", which TMPDIR names: No such file or directory; set TMPDIR to a directory with room "
                           "that you may write in, or unset it for /tmp\n");
    EXPECT_FALSE(fs::exists(dir_ / "k.tar.gz"));
}

// A FIFO where the configuration should be is no file to read: the bundle
// says so instead of waiting for a writer.
TEST_F(KrvadmSupport, TakesOnlyRegularFiles) {
    // The name must be free, since mkfifo fails on one that exists. If it is a link, remove takes
    // the link and not its target.
    fs::remove(config_.path("/etc/ravn.conf"));
    ASSERT_EQ(mkfifo(config_.path("/etc/ravn.conf").c_str(), 0600), 0);
    fs::path archive = dir_ / "fifo.tar.gz";
    // Opening a FIFO for reading blocks until a writer comes, so a krvadm that tried it would hang
    // here instead of failing a check.
    ASSERT_EQ(support(archive.string()).exitCode, 0);
    unpack(archive);
    auto manifest = jsonFile("fifo/manifest.json");
    for (const auto &e : manifest["entries"])
        if (e["file"] == "etc/ravn.conf") {
            EXPECT_EQ(e["collected"], false);
            EXPECT_EQ(e["error"], "not a regular file");
        }
}

TEST_F(KrvadmSupport, CoversEveryAdapterOfALargeWorld) {
    constexpr std::size_t kAdapters = 24;
    writeText(dir_ / "world.json", manyAdaptersWorld(kAdapters, 2));
    fs::path archive = dir_ / "many.tar.gz";
    Outcome run = support(archive.string(), (dir_ / "world.json").string());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto names = unpack(archive);
    // Indexes start at 0, so 23 is the last of the 24 adapters.
    EXPECT_TRUE(names.contains("many/adapter-23/ports.json"));
    auto manifest = jsonFile("many/manifest.json");
    // With 24 adapters this is 4 + 24 * 10 + 3 = 247.
    EXPECT_EQ(manifest["entries"].size(), kHostListings + kAdapters * kAdapterListings + kFiles);
    EXPECT_EQ(jsonFile("many/statistics.json").size(), 2 * kAdapters);
}

// Names an administrator would not choose: each archive is written at the
// name as given, unpacks to one folder of its own, holds only the bundle's
// files, and nothing is left in TMPDIR or beside it.
TEST_F(KrvadmSupport, HostileArchiveNamesWriteOnlyTheBundle) {
    struct Name {
        const char *file;   // as given, in the working directory
        const char *folder; // what it unpacks to
    };
    const Name kNames[] = {{".tar.gz", "korvan-support"},
                           {"./--verbose.tgz", "--verbose"}, {"-x.tar.gz", "-x"},
                           {"a b;$(touch pwned).tgz", "a b;$(touch pwned)"}, {"..tar.gz", "korvan-support"},
                          };
    writeText(dir_ / "tmp" / "someone-elses", "private");
    for (const Name &n : kNames) {
        ScratchDir here;
        std::string env = "TMPDIR=" + shellQuoted((dir_ / "tmp").string()) + " env -u PQD_SIM_WORLD";
        std::string file = std::string(n.file).starts_with("-") ? std::string("./") + n.file : n.file;
        Outcome run = runCommand("sh -c " + shellQuoted("cd " + shellQuoted(here.path().string()) + " && " +
                                                        shellQuoted(KRVADM_PATH) + " --json support " +
                                                        shellQuoted(file)),
                                 env);
        ASSERT_EQ(run.exitCode, 0) << n.file << ": " << run.err;
        fs::path archive = here / fs::path(n.file).filename();
        ASSERT_TRUE(fs::is_regular_file(archive)) << n.file;
        std::set<std::string> left;
        for (const auto &e : fs::directory_iterator(here.path()))
            left.insert(e.path().filename().string());
        EXPECT_EQ(left, (std::set<std::string>{fs::path(n.file).filename().string()})) << n.file;
        Outcome list = runCommand("tar -tzf " + shellQuoted(archive.string()));
        ASSERT_EQ(list.exitCode, 0) << list.err;
        std::string folder = n.folder;
        std::istringstream names(list.out);
        std::size_t count = 0;
        for (std::string name; std::getline(names, name); ++count) {
            EXPECT_TRUE(name.rfind(folder + "/", 0) == 0) << n.file << ": " << name;
            EXPECT_EQ(name.find("someone-elses"), std::string::npos) << n.file;
            EXPECT_EQ(name.find(".."), std::string::npos) << n.file << ": " << name;
        }
        EXPECT_GT(count, 40u) << n.file;
        EXPECT_EQ(nlohmann::json::parse(run.out)["folder"], folder) << n.file;
        std::set<std::string> temporary;
        for (const auto &e : fs::directory_iterator(dir_ / "tmp"))
            temporary.insert(e.path().filename().string());
        EXPECT_EQ(temporary, (std::set<std::string>{"someone-elses"})) << n.file;
    }
}

// FILE naming a folder (the working directory's parent, a folder of
// files): the archive cannot take its name, and its temporary file goes.
TEST_F(KrvadmSupport, AnArchiveThatCannotBePutInPlaceLeavesNothing) {
    fs::create_directories(dir_ / "full.tgz" / "inside");
    for (const fs::path &file : {dir_ / "full.tgz", dir_ / "sub" / ".."}) {
        fs::create_directories(dir_ / "sub");
        Outcome run = support(file.string());
        EXPECT_EQ(run.exitCode, 1) << file;
        EXPECT_NE(run.err.find("packing the archive failed"), std::string::npos) << run.err;
        std::set<std::string> left;
        for (const auto &e : fs::directory_iterator(dir_.path()))
            left.insert(e.path().filename().string());
        EXPECT_EQ(left, (std::set<std::string>{"full.tgz", "sub", "tmp"})) << file;
        EXPECT_TRUE(fs::is_directory(dir_ / "full.tgz" / "inside"));
        EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
        EXPECT_TRUE(fs::is_empty(dir_ / "sub"));
    }
}

// TMPDIR with a space, a leading dash or a relative name stages as well; a
// file there is refused with its name.
TEST_F(KrvadmSupport, HostileTmpdirsStageInAFolderOfTheirOwn) {
    for (const char *name : {"with space", "-dash", "quote'\"$x"}) {
        fs::create_directory(dir_ / name);
        fs::path archive = dir_ / "k.tgz";
        Outcome run = krvadm("support " + shellQuoted(archive.string()),
                             "TMPDIR=" + shellQuoted((dir_ / name).string()) + " env -u PQD_SIM_WORLD");
        EXPECT_EQ(run.exitCode, 0) << name << ": " << run.err;
        EXPECT_TRUE(fs::is_empty(dir_ / name)) << name;
        EXPECT_TRUE(fs::is_regular_file(archive)) << name;
        fs::remove(archive);
    }
    Outcome relative = runCommand("sh -c " + shellQuoted("cd " + shellQuoted(dir_.path().string()) + " && " +
                                                         shellQuoted(KRVADM_PATH) + " support k.tgz"),
                                  "TMPDIR=tmp env -u PQD_SIM_WORLD");
    EXPECT_EQ(relative.exitCode, 0) << relative.err;
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
    writeText(dir_ / "a-file", "");
    Outcome file = krvadm("support " + shellQuoted((dir_ / "k2.tgz").string()),
                          "TMPDIR=" + shellQuoted((dir_ / "a-file").string()));
    EXPECT_EQ(file.exitCode, 1);
    EXPECT_NE(file.err.find((dir_ / "a-file").string() + ", which TMPDIR names"), std::string::npos) << file.err;
    EXPECT_FALSE(fs::exists(dir_ / "k2.tgz"));
}

// A configuration larger than the bundle takes is cut, and the manifest
// says so.
TEST_F(KrvadmSupport, AFileCutToTheBoundIsMarked) {
    std::string large(17u << 20, '#');
    writeText(config_.path("/etc/drivers/ravn.conf"), large);
    fs::path archive = dir_ / "cut.tgz";
    ASSERT_EQ(support(archive.string()).exitCode, 0);
    unpack(archive);
    EXPECT_EQ(fs::file_size(dir_ / "out/cut/etc/ravn.conf"), 16u << 20);
    auto manifest = jsonFile("cut/manifest.json");
    for (const auto &e : manifest["entries"])
        if (e["file"] == "etc/ravn.conf") {
            EXPECT_EQ(e["collected"], true);
            EXPECT_EQ(e["truncated"], "cut at 16777216 bytes") << e;
        }
}

// Taking a bundle reads the event buffers, which empties them: the second
// bundle still holds the events the first one read, in the history.
TEST_F(KrvadmSupport, ABundleTakenTwiceHoldsTheSameEvents) {
    std::string env = "env -u PQD_SIM_WORLD PQD_SIM_WIRE=";
    ASSERT_EQ(krvadm("sim link 1 0 down --cause loss-of-signal", env).exitCode, 0);
    std::vector<nlohmann::json> histories;
    for (const char *name : {"first", "second"}) {
        fs::path archive = dir_ / (std::string(name) + ".tgz");
        ASSERT_EQ(support(archive.string()).exitCode, 0);
        unpack(archive);
        histories.push_back(jsonFile(std::string(name) + "/adapter-1/event-history.json"));
    }
    for (const auto &history : histories) {
        std::size_t downs = 0;
        for (const auto &entry : history)
            for (const auto &event : entry["events"])
                downs += event["event"] == "link_down";
        EXPECT_EQ(downs, 1u) << history;
    }
    EXPECT_EQ(jsonFile("second/adapter-1/event-buffer.json"), nlohmann::json::array()) << "the adapter holds none now";
}

// On a terminal the progress is drawn on standard error, one line redrawn.
TEST_F(KrvadmSupport, ShowsItsProgressOnATerminal) {
    if (runCommand("command -v script").exitCode != 0)
        GTEST_SKIP() << "script (util-linux) is not installed";
    // The command is quoted once here for the shell that script starts and once more below for the
    // shell that starts script.
    std::string line = shellQuoted(KRVADM_PATH) + " support " + shellQuoted((dir_ / "t.tar.gz").string());
    // script runs the command on a pseudo-terminal, and -e passes its exit status on. The terminal
    // joins both output streams, so the progress arrives in run.out.
    Outcome run = runCommand("script -qec " + shellQuoted(line) + " /dev/null",
                             "TMPDIR=" + shellQuoted((dir_ / "tmp").string()) + " env -u PQD_SIM_WORLD");
    // A failure without a word of output is taken for a missing pseudo-terminal; one with output
    // is left to the check below.
    if (run.exitCode != 0 && run.out.empty())
        GTEST_SKIP() << "no pseudo-terminal here: " << run.err;
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("\rkrvadm: support: 1/"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("adapter-3/boot-bios.json"), std::string::npos) << run.out;
}

} // namespace

// krvadm firmware and config-region on the built-in simulated adapters, with
// image files made by the image builder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "image_builder.h"
#include "support/krvadm.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
namespace imagebuild = korvan::imagebuild;
using korvan::test::Outcome;
using korvan::test::krvadm;
using korvan::test::runCommand;
using korvan::test::shellQuoted;

// Writes firmware and region files into a temporary directory, gives them to krvadm and checks its
// exit status, its results on standard output and its messages on standard error. Most tests go
// through a shell, with file() writing the image and returning its quoted path in the middle of
// the command line. The tests of signals and of a closed standard error use spawnUpdate() instead,
// because they need the tool's own process id and control over the pipe it writes to.
constexpr uint32_t kNewFirmware = 0x02412211u; // functional firmware id 0x41, version 2.20a1

class KrvadmUpdate : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's files.
        dir_ = fs::temp_directory_path() / ("krvadm_update_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string file(const std::string &name, const imagebuild::Bytes &bytes) {
        fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return shellQuoted(path.string());
    }
    // `secondWord` 0: one no image sent before in this process has, so
    // that the image is sent, not found in the flash already.
    static imagebuild::Bytes newFirmware(uint32_t programId = kNewFirmware, uint32_t secondWord = 0) {
        static uint32_t sent = 1;
        imagebuild::RelativeImage image;
        image.programId = programId;
        image.secondWord = secondWord ? secondWord : ++sent;
        image.description = "T2D2.20A1";
        image.length = 20000;
        return imagebuild::buildRelative(image);
    }

    fs::path dir_;
};

TEST_F(KrvadmUpdate, RelativeImageIsListedAndRunsAfterTheRestart) {
    std::size_t before = nlohmann::json::parse(krvadm("flash 0 --json").out)["flash_load_list"].size();
    Outcome run = krvadm("firmware 0 --yes " + file("fw.bin", newFirmware()) + " --json");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto shown = nlohmann::json::parse(run.out);
    EXPECT_EQ(shown["update"]["image"], "relative");
    auto &list = shown["flash_load_list"];
    ASSERT_EQ(list.size(), before + 1);
    EXPECT_EQ(list[before]["program_id"], kNewFirmware);
    EXPECT_EQ(list[before]["description"], "T2D2.20A1");
    EXPECT_EQ(shown["running_firmware"]["program_id"], kNewFirmware);
    EXPECT_EQ(shown["running_firmware"]["version"], "2.20a1");

    // Not a terminal: the steps and the progress as plain lines.
    for (const char *line : {"krvadm: Reading Header\n", "krvadm: Loading Image\n", "krvadm: Loading Image: 0%\n",
                             "krvadm: Loading Image: 50%\n", "krvadm: Loading Image: 100%\n"})
        EXPECT_NE(run.err.find(line), std::string::npos) << line << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos);
}

// An absolute image based at 0x20000 goes as its chain of relative images,
// which keeps the images the flash holds; --absolute writes it whole,
// which replaces them.
TEST_F(KrvadmUpdate, AbsoluteImageGoesAsItsChainUnlessAskedToReplaceTheImages) {
    imagebuild::AbsoluteImage image;
    image.base = 0x20000;
    image.checksumKind = 2; // the kind of a name ending in .aif
    imagebuild::RelativeImage embedded;
    embedded.programId = 0x02412330u;
    embedded.description = "T2D2.30";
    image.embedded = {embedded};
    std::string aif = file("fw.aif", imagebuild::buildAbsolute(image));
    std::size_t before = nlohmann::json::parse(krvadm("flash 0 --json").out)["flash_load_list"].size();
    Outcome run = krvadm("firmware 0 --yes " + aif + " --json");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto shown = nlohmann::json::parse(run.out);
    EXPECT_EQ(shown["update"]["image"], "absolute");
    EXPECT_EQ(shown["update"]["method"], "relative");
    EXPECT_EQ(shown["plan"]["method"], "relative");
    EXPECT_EQ(shown["relative_images"].size(), 1u);
    EXPECT_EQ(shown["flash_load_list"].size(), before + 1);
    EXPECT_EQ(shown["running_firmware"]["version"], "2.30");
    EXPECT_EQ(run.err.find("Erasing Flash ROM Sectors"), std::string::npos) << run.err;

    image.embedded[0].programId = 0x02412430u;
    run = krvadm("firmware 0 --yes --absolute " + file("fw2.aif", imagebuild::buildAbsolute(image)) + " --json");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    shown = nlohmann::json::parse(run.out);
    EXPECT_EQ(shown["update"]["method"], "absolute");
    ASSERT_EQ(shown["flash_load_list"].size(), 1u);
    EXPECT_EQ(shown["running_firmware"]["version"], "2.40");
    EXPECT_NE(run.err.find("krvadm: Erasing Flash ROM Sectors: 100%\n"), std::string::npos) << run.err;
}

TEST_F(KrvadmUpdate, OnATerminalTheProgressIsABarRedrawnInPlace) {
    // Standard output is thrown away inside the command, so what script passes on is the progress
    // from standard error alone.
    std::string command = shellQuoted(KRVADM_PATH) + " firmware 0 --yes " + file("fw.bin", newFirmware()) + " >/dev/null";
    Outcome run = runCommand("script -qec " + shellQuoted(command) + " /dev/null");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The sequence goes back to the start of the line and clears it, so a shorter text leaves no
    // rest of a longer one.
    EXPECT_NE(run.out.find("\r\033[KLoading Image"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[##############################] 100%"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("krvadm: Loading Image"), std::string::npos);
}

TEST_F(KrvadmUpdate, RefusedImageSaysWhyAndFails) {
    // The image is built like the accepted one; only the program id differs, and that alone must
    // cause the refusal.
    Outcome run = krvadm("firmware 0 --yes " + file("odd.bin", newFirmware(0x02990100u)));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("0xfff70001: the image does not suit this adapter's family or program id"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    run = krvadm("firmware 0 --yes " + shellQuoted((dir_ / "absent.bin").string()));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot open " + (dir_ / "absent.bin").string() + ": No such file or directory"),
              std::string::npos)
        << run.err;
}

TEST_F(KrvadmUpdate, ConfigRegionIsWrittenAndShown) {
    imagebuild::Bytes bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Outcome run = krvadm("config-region 1 16 --yes " + file("region.bin", bytes) + " --json");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto shown = nlohmann::json::parse(run.out);
    EXPECT_EQ(shown["region"], 16);
    // The file has ten bytes and the listing shows the first eight: 09 and 0a do not appear.
    EXPECT_EQ(shown["contents"], "0102030405060708");
}

TEST_F(KrvadmUpdate, ConfigRegionRefusalsSayWhy) {
    // Four bytes serve both refusals: region 12 is turned down for its number, shown as 0x0c, and
    // region 4 because the file is too short.
    std::string region = file("region.bin", imagebuild::Bytes(4, 0));
    Outcome run = krvadm("config-region 0 12 --yes " + region);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("unknown configuration region, region 0x0c"), std::string::npos) << run.err;
    run = krvadm("config-region 0 4 --yes " + region);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("too short for the image or region"), std::string::npos) << run.err;
    // A word in place of the number is a usage error and gives status 2, while the refusals above
    // give 1.
    run = krvadm("config-region 0 four --yes " + region);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("REGION: expected a number from 0 to 65535, not \"four\""), std::string::npos) << run.err;
}

// ---- what the adapter runs after the update ----

struct WrongAfterUpdate {
    // This becomes the end of the test's name, so it may hold only letters, digits and underscores
    // and must differ between the cases.
    const char *name;
    bool absolute;
    uint32_t length; // of the functional firmware's image
};

// KrvadmUpdate is already a test class, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class KrvadmUpdateChecks : public KrvadmUpdate, public ::testing::WithParamInterface<WrongAfterUpdate> {};

// The image's program does not fit the adapter's memory, so the adapter
// would run no firmware after the restart: the update is refused before
// any write, and says why.
TEST_P(KrvadmUpdateChecks, AnUpdateThatCannotRunIsRefusedBeforeAnyWrite) {
    imagebuild::RelativeImage firmware;
    firmware.programId = kNewFirmware;
    firmware.length = GetParam().length;
    imagebuild::Bytes bytes;
    if (GetParam().absolute) {
        imagebuild::AbsoluteImage image;
        image.base = 0x20000;
        image.checksumKind = 2;
        image.embedded = {firmware};
        bytes = imagebuild::buildAbsolute(image);
    } else {
        bytes = imagebuild::buildRelative(firmware);
    }
    std::string flash = krvadm("flash 0 --json").out;
    Outcome run = krvadm("firmware 0 --yes " + file(GetParam().absolute ? "fw.aif" : "fw.bin", bytes) + " --json");
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.out, "");
    for (const char *words : {"is not updated from", "the program of 0x02412211 (2.20a1) (599952 bytes) is larger "
                              "than the adapter's memory (262140 bytes): it would not start"})
        EXPECT_NE(run.err.find(words), std::string::npos) << words << "\n" << run.err;
    EXPECT_EQ(krvadm("flash 0 --json").out, flash);
}

// A length of 600000 fits the flash but not the adapter's memory, so the failure comes after the
// download; the 2000000 used further down is already refused for the flash.
INSTANTIATE_TEST_SUITE_P(Images, KrvadmUpdateChecks,
                         ::testing::Values(WrongAfterUpdate{"RelativeLargerThanMemory", false, 600000},
                                           WrongAfterUpdate{"AbsoluteWhoseFirmwareDoesNotStart", true, 600000}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(KrvadmUpdate, VerboseSaysWhatRunsQuietDropsTheProgress) {
    Outcome verbose = krvadm("firmware 0 --yes -v " + file("fw.bin", newFirmware()));
    EXPECT_EQ(verbose.exitCode, 0) << verbose.err;
    EXPECT_NE(verbose.err.find("krvadm: adapter 0 (Korvan-KV4100-1) runs 0x02412211 (2.20a1), as"), std::string::npos)
        << verbose.err;
    // Quiet empties standard error only; the results still go to standard output.
    Outcome quiet = krvadm("firmware 0 --yes -q " + file("fw.bin", newFirmware()));
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_NE(quiet.out.find("Updated:  yes"), std::string::npos) << quiet.out;
}

// Refusals in words: an image larger than the adapter memory (before any write),
// a version the family's rule refuses (the rule).
TEST_F(KrvadmUpdate, RefusalsSayWhyInWords) {
    imagebuild::RelativeImage huge;
    huge.programId = kNewFirmware;
    huge.length = 2000000;
    Outcome run = krvadm("firmware 0 --yes " + file("huge.bin", imagebuild::buildRelative(huge)));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("(1999952 bytes) is larger than the adapter's memory (262140 bytes)"),
              std::string::npos)
        << run.err;

    fs::path world = dir_ / "f800.json";
    std::ofstream(world) << R"({"adapters": [{"model": "KV", "node_wwn": "20:00:00:e0:8b:00:00:01",
        "driver_version": "8.0.16", "pci_id": "0xF8001AC7", "firmware": {"jedec_id": 33}}]})";
    std::string env = "PQD_SIM_WORLD=" + shellQuoted(world.string());
    run = krvadm("firmware 0 --yes " + file("v380.bin", newFirmware(0x02213800u)), env);
    EXPECT_EQ(run.exitCode, 1);
    for (const char *words : {"version rule of its adapter family: family 0xF800 takes no image whose major version "
                              "is above 2 and whose minor version is above 7",
                              "the image's version is 3.80"})
        EXPECT_NE(run.err.find(words), std::string::npos) << words << "\n" << run.err;
}

// The version the rule refused is named as krvadm image info (and krvadm
// flash) shows it, for a relative image and for the functional firmware an
// absolute image holds.
TEST_F(KrvadmUpdate, VersionRefusalsShowTheVersionAsTheListingsDo) {
    fs::path world = dir_ / "f800.json";
    std::ofstream(world) << R"({"adapters": [{"model": "KV", "node_wwn": "20:00:00:e0:8b:00:00:01",
        "driver_version": "8.0.16", "pci_id": "0xF8001AC7", "firmware": {"jedec_id": 33}}]})";
    std::string env = "PQD_SIM_WORLD=" + shellQuoted(world.string());
    imagebuild::RelativeImage program;
    program.programId = 0x02213800u; // release kind 0, number 0
    imagebuild::AbsoluteImage absolute;
    // The image names the family of the adapter in the world file, which leaves the version as the
    // reason for the refusal.
    absolute.family = 0xF800;
    absolute.embedded = {program};
    struct Case {
        const char *name;
        imagebuild::Bytes bytes;
        const char *versionAt; // where image info --json has the version
        const char *words;
    };
    // The two kinds of image show the version at different depths of the JSON, hence a JSON
    // pointer for each.
    for (const Case &c : {Case{"relative.bin", imagebuild::buildRelative(program), "/image/version", "the image's version is "},
                          Case{"absolute.bin", imagebuild::buildAbsolute(absolute), "/embedded_images/0/version",
                               "the version of the functional firmware it holds is "}}) {
        std::string image = file(c.name, c.bytes);
        Outcome info = krvadm("--json image info " + image);
        ASSERT_EQ(info.exitCode, 0) << info.err;
        // The version is taken from the listing and then searched for in the refusal, so the test
        // fails if the two ever print it differently.
        std::string version = nlohmann::json::parse(info.out)[nlohmann::json::json_pointer(c.versionAt)];
        EXPECT_EQ(version, "3.80n0") << c.name;
        Outcome run = krvadm("firmware 0 --yes -q " + image, env);
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_NE(run.err.find(c.words + version + " (program id 0x02213800)"), std::string::npos)
            << c.name << ": " << run.err;
    }
}

// ---- signals and standard error while the adapter is written ----

// krvadm firmware with standard error into `err` (standard output into
// `out`), the signals it may get at their default action.
// `ignored` is a signal the tool starts with ignored (as nohup leaves
// SIGHUP), 0 for none; `outFd`, when not -1, is its standard output in
// place of `out`.
pid_t spawnUpdate(const std::string &image, int err, const fs::path &out, int ignored = 0, int outFd = -1,
                  const std::vector<std::string> &more = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGHUP, SIGTERM, SIGPIPE})
        if (s != ignored)
            sigaddset(&defaults, s);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // posix_spawn keeps an ignored signal ignored in the child.
    struct sigaction before {};
    if (ignored)
        sigaction(ignored, nullptr, &before), std::signal(ignored, SIG_IGN);
    std::vector<std::string> args = {KRVADM_PATH, "firmware", "0", "--yes", image};
    args.insert(args.end(), more.begin(), more.end());
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The built-in world, the real file root.
    std::vector<std::string> environment;
    for (char **e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("PQD_SIM_WORLD=") && !std::string_view(*e).starts_with("KORVAN_ROOT="))
            environment.emplace_back(*e);
    std::vector<char *> envp;
    for (auto &e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, KRVADM_PATH, &actions, &attributes, argv.data(), envp.data()) != 0)
        pid = -1;
    if (ignored)
        sigaction(ignored, &before, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    // Reading ends when no process holds the write end any more, so the caller must close its own
    // copy first. An interrupted read is tried again; other errors end the loop.
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;)
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            break;
    return text;
}

// A krvadm firmware held inside the download: its standard error is a pipe
// kept full, so that it blocks on its second progress line.
struct HeldUpdate {
    pid_t pid = -1;
    int err = -1; // the pipe's reading end
    std::size_t filler = 0;
    static constexpr const char *kFirst = "krvadm: Reading Header\n"; // the first line the download writes

    // Signals the tool, reads what it says, and gives its wait status.
    int end(std::initializer_list<int> signals, std::string &said) const {
        for (int s : signals)
            kill(pid, s);
        said = drain(err);
        close(err);
        int status = 0;
        return waitpid(pid, &status, 0) == pid ? status : -1;
    }
};

HeldUpdate holdUpdate(const std::string &image, const fs::path &out, int ignored = 0) {
    HeldUpdate held;
    int pipe[2];
    if (pipe2(pipe, O_CLOEXEC) != 0)
        return held;
    int capacity = fcntl(pipe[1], F_SETPIPE_SZ, 4096);
    held.filler = static_cast<std::size_t>(capacity) - std::strlen(HeldUpdate::kFirst);
    std::string filler(held.filler, '.');
    if (capacity <= 0 || write(pipe[1], filler.data(), filler.size()) != static_cast<ssize_t>(filler.size()))
        return held;
    held.pid = spawnUpdate(image, pipe[1], out, ignored);
    close(pipe[1]);
    held.err = pipe[0];
    // The pipe is full once the first line is in: the tool is in the download.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int queued = 0;
    while ((ioctl(pipe[0], FIONREAD, &queued) != 0 || queued < capacity) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (queued != capacity)
        held.pid = -1;
    return held;
}

class KrvadmUpdateSignals : public KrvadmUpdate, public ::testing::WithParamInterface<int> {};

// A signal that comes while the adapter is written waits until the write
// is done; then the tool stops by that signal, saying so.
TEST_P(KrvadmUpdateSignals, WaitUntilTheWriteIsDone) {
    const int signal = GetParam();
    std::string image = (dir_ / "fw.bin").string();
    file("fw.bin", newFirmware());
    HeldUpdate held = holdUpdate(image, dir_ / "out");
    ASSERT_GT(held.pid, 0);
    std::string err;
    int status = held.end({signal}, err);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status << "\n" << err;
    EXPECT_EQ(err.find(HeldUpdate::kFirst), held.filler);
    EXPECT_NE(err.find("krvadm: Loading Image: 100%\n"), std::string::npos) << err;
    std::string said = std::string(sigabbrev_np(signal)) + " came during the update of adapter 0 (Korvan-KV4100-1) from " +
                       image + "; krvadm finished it first and stops now\n";
    EXPECT_NE(err.find("krvadm: SIG" + said), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Signals, KrvadmUpdateSignals, ::testing::Values(SIGINT, SIGHUP, SIGTERM),
                         [](const auto &info) { return std::string("SIG") + sigabbrev_np(info.param); });

// Under nohup a hang-up changes nothing: the update ends as it would have.
TEST_F(KrvadmUpdate, AHangUpUnderNohupIsIgnored) {
    file("fw.bin", newFirmware());
    HeldUpdate held = holdUpdate((dir_ / "fw.bin").string(), dir_ / "out", SIGHUP);
    ASSERT_GT(held.pid, 0);
    std::string err;
    int status = held.end({SIGHUP}, err);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << err;
    EXPECT_EQ(err.find("came during"), std::string::npos) << err;
}

// Of two signals, the first stops the tool, after the write; and the
// adapter runs the new firmware, as the check after the write says.
TEST_F(KrvadmUpdate, TheFirstOfTwoSignalsStopsTheToolAfterTheCheck) {
    file("fw.bin", newFirmware());
    HeldUpdate held = holdUpdate((dir_ / "fw.bin").string(), dir_ / "out");
    ASSERT_GT(held.pid, 0);
    std::string err;
    int status = held.end({SIGINT, SIGTERM}, err);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status << "\n" << err;
    EXPECT_NE(err.find("SIGINT came during"), std::string::npos) << err;
    std::ifstream out(dir_ / "out");
    std::string results((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    EXPECT_NE(results.find("Updated:  yes"), std::string::npos) << results;
}

// Once the write is over, an interrupt acts at once: the tool, blocked on
// a full standard output after the write, stops by it.
TEST_F(KrvadmUpdate, AnInterruptAfterTheWriteStopsTheTool) {
    file("fw.bin", newFirmware());
    int out[2], err[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    int capacity = fcntl(out[1], F_SETPIPE_SZ, 4096);
    std::string filler(static_cast<std::size_t>(capacity), '.');
    ASSERT_EQ(write(out[1], filler.data(), filler.size()), capacity);
    pid_t pid = spawnUpdate((dir_ / "fw.bin").string(), err[1], {}, 0, out[1], {"-v"});
    close(out[1]);
    close(err[1]);
    ASSERT_GT(pid, 0);
    // The last line before the results: the write is over.
    std::string said;
    char buffer[4096];
    while (said.find(" runs 0x02412211") == std::string::npos) {
        ssize_t n = read(err[0], buffer, sizeof buffer);
        ASSERT_GT(n, 0) << said;
        said.append(buffer, static_cast<std::size_t>(n));
    }
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    close(out[0]);
    close(err[0]);
}

// Progress that cannot be written (the reader of standard error went away)
// is dropped; the update goes on and its results are written.
TEST_F(KrvadmUpdate, ProgressNobodyReadsIsDropped) {
    file("fw.bin", newFirmware());
    int pipe[2];
    ASSERT_EQ(pipe2(pipe, O_CLOEXEC), 0);
    // With no reader left, a write to standard error fails with EPIPE and raises SIGPIPE.
    // spawnUpdate() resets that signal to its default action, which would end the process, so the
    // tool has to deal with it itself.
    close(pipe[0]);
    pid_t pid = spawnUpdate((dir_ / "fw.bin").string(), pipe[1], dir_ / "out");
    close(pipe[1]);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The results are read after waitpid, when the tool has ended and its output file is complete.
    std::ifstream out(dir_ / "out");
    std::string results((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    EXPECT_NE(results.find("Updated:  yes"), std::string::npos) << results;
}

} // namespace

namespace {

class KrvadmUpdatesInARow : public KrvadmUpdate, public ::testing::WithParamInterface<int> {};

// Each update adds an image to the flash load list, which soon holds more
// than the library's list of ten: every one is still seen to run.
TEST_P(KrvadmUpdatesInARow, EachIsSeenToRun) {
    const std::size_t before = nlohmann::json::parse(krvadm("flash 0 --json").out)["flash_load_list"].size();
    for (int n = 1; n <= GetParam(); ++n) {
        uint32_t id = 0x02412000u | (static_cast<uint32_t>(n % 4) << 6) | (static_cast<uint32_t>(n / 4) & 0xFu);
        imagebuild::RelativeImage image;
        image.programId = id;
        image.secondWord = static_cast<uint32_t>(1000 * GetParam() + n); // none sent before
        image.description = "T2D" + std::to_string(n);
        image.length = 2000;
        Outcome run = krvadm("firmware 0 --yes -q --json " + file("fw.bin", imagebuild::buildRelative(image)));
        ASSERT_EQ(run.exitCode, 0) << "update " << n << ": " << run.err;
        auto shown = nlohmann::json::parse(run.out);
        EXPECT_EQ(shown["running_firmware"]["program_id"], id) << n;
        EXPECT_EQ(shown["flash_load_list"].size(), before + static_cast<std::size_t>(n)) << n;
    }
    Outcome flash = krvadm("flash 0 --json");
    EXPECT_EQ(nlohmann::json::parse(flash.out)["flash_load_list"].size(), before + static_cast<std::size_t>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Counts, KrvadmUpdatesInARow, ::testing::Values(8, 20));

} // namespace

namespace {

// Two updates of one adapter at once: the second is refused, naming the
// process that holds the adapter; the first goes on, and the adapter ends
// on its image.
TEST_F(KrvadmUpdate, ASecondUpdateAtOnceIsRefused) {
    std::string first = (dir_ / "first.bin").string();
    file("first.bin", newFirmware(0x02412400u));
    HeldUpdate held = holdUpdate(first, dir_ / "out");
    ASSERT_GT(held.pid, 0);
    Outcome second = krvadm("firmware 0 --yes " + file("second.bin", newFirmware(0x02412500u)));
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.err.find("another update of this adapter runs: process " + std::to_string(held.pid) +
                              " holds its lock"),
              std::string::npos)
        << second.err;
    std::string err;
    int status = held.end({}, err);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << err;
    auto shown = nlohmann::json::parse(krvadm("flash 0 --json").out);
    EXPECT_EQ(shown["ram_load_list"][0]["program_id"], 0x02412400u);
}

} // namespace

namespace {

// --dry-run prints the plan, in JSON too, and changes nothing: no write,
// no journal, no backup.
TEST_F(KrvadmUpdate, ADryRunShowsThePlanAndChangesNothing) {
    imagebuild::AbsoluteImage image;
    image.base = 0x20000;
    image.checksumKind = 2;
    imagebuild::RelativeImage embedded;
    embedded.programId = 0x02412030u; // 2.00, older than what runs
    embedded.secondWord = 7;
    image.embedded = {embedded};
    std::string aif = file("old.aif", imagebuild::buildAbsolute(image));
    std::string flash = krvadm("flash 0 --json").out;
    Outcome run = krvadm("firmware 0 --dry-run --json " + aif);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto shown = nlohmann::json::parse(run.out);
    EXPECT_EQ(shown["plan"]["method"], "relative");
    EXPECT_EQ(shown["plan"]["new"], "0x02412030 (2.00)");
    EXPECT_NE(shown["warnings"].dump().find("a downgrade: 0x02412030 (2.00) is older than the running"),
              std::string::npos)
        << shown.dump();
    run = krvadm("firmware 0 --dry-run --absolute " + aif);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char *words : {"Method:   absolute", "erased and written whole",
                              "named in the wakeup parameters", "leaves the adapter without functional firmware"})
        EXPECT_NE(run.out.find(words), std::string::npos) << words << "\n" << run.out;
    EXPECT_EQ(krvadm("flash 0 --json").out, flash);
    EXPECT_FALSE(fs::exists(fs::path(std::getenv("KRVADM_STATE_DIR")) / "updates" / "200000e08b100001"));
}

// The image FILE is the administrator's path: KORVAN_ROOT does not move it.
TEST_F(KrvadmUpdate, TheImageIsNeverLookedUpUnderTheFileRoot) {
    std::string image = (dir_ / "fw.bin").string();
    file("fw.bin", newFirmware());
    fs::create_directories(dir_ / "root");
    Outcome run = krvadm("firmware 0 --yes -q " + shellQuoted(image),
                         "KORVAN_ROOT=" + shellQuoted((dir_ / "root").string()));
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

} // namespace

// Updates cut short at every step (krvadm killed with SIGKILL, as a power
// cut of the host would stop it), on every path: a relative image, an
// absolute image sent as its chain of relative images, the absolute
// download forced at both bases, and a relative image that needs room on
// a full flash. After each cut a new process must see the update pending,
// a restart must find functional firmware on every relative path, and
// --resume must bring the adapter to the new firmware. The same with the
// simulator's power cut, at the blocks and at every step (each mailbox
// command and memory write) of each path. Also: two updates
// at once, and a rollback that puts every old image back byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <optional>
#include <atomic>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "image_builder.h"
#include "pqdsim/control.h"
#include "support/krvadm.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
namespace imagebuild = korvan::imagebuild;
using korvan::test::krvadm;
using korvan::test::Outcome;
using korvan::test::ScratchDir;
using korvan::test::shellQuoted;

using json = nlohmann::json;

constexpr uint32_t kNew = 0x02412330u; // functional firmware 2.30 for the adapter's family

// A small world: one adapter whose flash holds a factory image, an older
// one, the running one and a boot BIOS, with little room to spare.
constexpr const char *kFullFlashWorld = R"({"adapters": [{"model": "KV4100", "serial_number": "KVCUT0001",
  "node_wwn": "20:00:00:e0:8b:77:00:01", "driver_version": "7.3.2", "pci_id": "0xF9001AC7",
  "firmware": {"jedec_id": "0x26", "max_sram_size": ["0x3FFFC", "0x0"],
    "regions": [{"region": 4, "words": ["0x02412114", "0x00000001", "0x0", "0x03411713", "0x00000001"]}]},
  "flash": {"size": "0x30000", "images": [
    {"type": "functional_firmware", "id": "0x41", "version": "2.00", "second_word": 1, "description": "T2D2.00", "length": 20000},
    {"type": "functional_firmware", "id": "0x41", "version": "2.01", "second_word": 1, "description": "T2D2.01", "length": 20000},
    {"type": "functional_firmware", "id": "0x41", "version": "2.10a4", "second_word": 1, "description": "T2D2.10A4", "length": 20000},
    {"type": "boot_bios", "id": "0x41", "version": "1.70a3", "second_word": 1, "description": "KV4100 BIOS 1.70a3"}]}}]})";

imagebuild::RelativeImage functional(uint32_t length) {
    imagebuild::RelativeImage image;
    image.programId = kNew;
    image.secondWord = 1;
    image.description = "T2D2.30";
    image.length = length;
    return image;
}

imagebuild::RelativeImage bootBios() {
    imagebuild::RelativeImage image;
    image.programId = 0x03411830u;
    image.secondWord = 1;
    image.description = "BIOS 1.80";
    image.length = 1024;
    return image;
}

struct Path {
    const char *name;
    const char *file;   // its name tells the checksum kind
    const char *option; // "--absolute" or ""
    bool relative;      // the adapter keeps functional firmware throughout
    bool fullFlash;     // on the world with little room
    imagebuild::Bytes (*image)();
};

const Path kPaths[] = {
    {"Relative", "fw.bin", "", true, false, [] { return imagebuild::buildRelative(functional(1280)); }},
    {"AbsoluteAsItsChain", "fw.aif", "", true, false,
     [] {
         imagebuild::AbsoluteImage a;
         a.base = 0x20000;
         a.checksumKind = 2;
         a.embedded = {functional(1280), bootBios()};
         return imagebuild::buildAbsolute(a);
     }},
    {"ForcedAbsoluteAt0x20000", "fw.aif", "--absolute", false, false,
     [] {
         imagebuild::AbsoluteImage a;
         a.base = 0x20000;
         a.checksumKind = 2;
         a.embedded = {functional(1280), bootBios()};
         return imagebuild::buildAbsolute(a);
     }},
    {"AbsoluteAt0", "fw.aif", "", false, false,
     [] {
         imagebuild::AbsoluteImage a;
         a.base = 0;
         a.family = 0xF900;
         a.checksumKind = 2;
         a.dataSize = 0x20000 + 4096; // the chain goes past 0x20000
         a.embedded = {functional(1280)};
         return imagebuild::buildAbsolute(a);
     }},
    {"RelativeOnAFullFlash", "fw.bin", "", true, true, [] { return imagebuild::buildRelative(functional(10000)); }},
};

// The path's image, written in `dir`.
fs::path writeImage(const ScratchDir &dir, const Path &path) {
    fs::path image = dir / path.file;
    imagebuild::Bytes bytes = path.image();
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    return image;
}

// work(i) for each i below `count`, on a few threads side by side.
template <class Work> void inParallel(std::size_t count, Work work) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < std::clamp(std::thread::hardware_concurrency(), 1u, 8u); ++w)
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < count;)
                work(i);
        });
    for (std::thread &t : workers)
        t.join();
}

// One cut: a fresh adapter state and host state of its own.
class Cut {
  public:
    Cut(const ScratchDir &dir, const std::string &name, bool fullFlash) : root_(dir / name) {
        // (The scratch directory goes with the test, with every cut's.)
        fs::create_directories(root_);
        env_ = "PQD_SIM_STATE=" + shellQuoted((root_ / "sim").string()) +
               " KRVADM_STATE_DIR=" + shellQuoted((root_ / "host").string()) + " XDG_STATE_HOME=" +
               shellQuoted((root_ / "xdg").string());
        if (fullFlash) {
            std::ofstream(root_ / "world.json") << kFullFlashWorld;
            env_ += " PQD_SIM_WORLD=" + shellQuoted((root_ / "world.json").string());
        }
    }
    Outcome run(const std::string &args) const { return krvadm(args, env_); }

    // krvadm firmware killed after its `lines`th line on standard error;
    // false when it ended by itself first.
    bool killedAfter(const std::string &args, int lines) const {
        std::string command = env_ + " exec " + shellQuoted(KRVADM_PATH) + " " + args + " 2>&1 >/dev/null";
        int pipe[2];
        if (pipe2(pipe, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
        const char *argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        pid_t pid = -1;
        posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char **>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipe[1]);
        int seen = 0;
        char c;
        while (seen < lines && read(pipe[0], &c, 1) == 1)
            if (c == '\n')
                ++seen;
        if (seen == lines)
            kill(pid, SIGKILL);
        close(pipe[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    // The adapter after a restart, as a power cycle would: what its flash
    // holds that an update changes (its images and wakeup parameters, as
    // `krvadm flash --json` shows them; null when that fails) and the
    // functional firmware it runs (0 when none).
    struct Restarted {
        json contents;
        uint32_t runs = 0;
        std::string said;
    };
    Restarted restarted() const {
        run("diag 0"); // waits for firmware that was restarting when the tool was killed
        Outcome restart = run("restart 0 --yes");
        Outcome shown = run("flash 0 --json");
        json flash = json::parse(shown.out, nullptr, false);
        Restarted found;
        found.said = restart.err + shown.err;
        if (flash.is_discarded())
            return found;
        found.contents = {flash["flash_load_list"], flash["wakeup_parameters"]};
        for (const json &e : flash["ram_load_list"])
            if (e["type"] == "functional_firmware")
                found.runs = e["program_id"];
        return found;
    }
    uint32_t runsAfterRestart() const {
        Restarted found = restarted();
        if (found.contents.is_null())
            ADD_FAILURE() << "after the cut, krvadm flash fails: " << found.said;
        return found.runs;
    }

    fs::path root_;
    std::string env_;
};

class KrvadmUpdateCut : public ::testing::TestWithParam<Path> {
  protected:
    ScratchDir dir_;
};

// What one cut found.
struct CutFound {
    bool landed = false;       // the kill came before the update ended
    bool pending = false;      // the listing said so, on standard error and in JSON
    uint32_t runsAfterCut = 0; // after a restart; 0: no functional firmware
    bool resumed = false;      // --resume went through and the adapter runs the new firmware
    std::string said;
};

// The tool runs on while its lines are read, so the kill lands at or after
// the line; when the update ended first, the cut is tried again on a new
// adapter, and after a few such tries the point counts as passed.
constexpr int kTries = 3;

CutFound cutAt(const ScratchDir &dir, const Path &path, const std::string &args, int lines) {
    CutFound found;
    std::optional<Cut> tried;
    for (int t = 0; t < kTries && !found.landed; ++t) {
        tried.emplace(dir, "cut" + std::to_string(lines) + "-" + std::to_string(t), path.fullFlash);
        found.landed = tried->killedAfter(args, lines);
    }
    if (!found.landed) {
        found.resumed = tried->runsAfterRestart() == kNew;
        return found;
    }
    const Cut &cut = *tried;
    Outcome list = cut.run("list --json");
    found.said = list.err;
    json listed = json::parse(list.out, nullptr, false);
    found.pending = list.exitCode == 0 && !listed.is_discarded() && listed[0]["pending_update"].is_string() &&
                    list.err.find("run krvadm firmware --resume 0") != std::string::npos;
    found.runsAfterCut = cut.runsAfterRestart();
    if (!found.pending) {
        // Killed after the journal went: the update had ended, and its
        // firmware must run.
        found.landed = false;
        found.resumed = found.runsAfterCut == kNew;
        return found;
    }
    Outcome resumed = cut.run("firmware --resume 0 --yes --json");
    found.said += resumed.err;
    if (resumed.exitCode == 0) {
        json shown = json::parse(resumed.out, nullptr, false);
        found.resumed = shown["running_firmware"]["program_id"] == kNew && shown["update"]["pending_update"].is_null();
    }
    return found;
}

TEST_P(KrvadmUpdateCut, EveryCutIsPendingAndResumes) {
    const Path &path = GetParam();
    fs::path image = writeImage(dir_, path);
    const std::string args = std::string("firmware 0 --yes ") + path.option + " " + shellQuoted(image.string());
    // The whole update once: its lines on standard error are the points
    // to cut at.
    Cut whole(dir_, "whole", path.fullFlash);
    Outcome done = whole.run(args);
    ASSERT_EQ(done.exitCode, 0) << done.err;
    const int points = static_cast<int>(std::count(done.err.begin(), done.err.end(), '\n'));
    ASSERT_GT(points, 3) << done.err;
    // The cuts run side by side, each on an adapter and host of its own.
    std::vector<CutFound> found(static_cast<std::size_t>(points));
    inParallel(static_cast<std::size_t>(points - 1), [&](std::size_t i) {
        const int lines = static_cast<int>(i) + 1;
        found[i + 1] = cutAt(dir_, path, args, lines);
    });
    int cuts = 0, withoutFirmware = 0, withoutAfterResume = 0;
    for (int lines = 1; lines < points; ++lines) {
        const CutFound &f = found[static_cast<std::size_t>(lines)];
        if (!f.landed) {
            EXPECT_TRUE(f.resumed) << path.name << ": the update ended before the cut after line " << lines
                                   << ", and yet the adapter does not run its firmware";
            continue;
        }
        ++cuts;
        EXPECT_TRUE(f.pending) << path.name << ": cut after line " << lines;
        EXPECT_TRUE(f.resumed) << path.name << ": cut after line " << lines << ": " << f.said;
        withoutFirmware += f.runsAfterCut == 0;
        withoutAfterResume += !f.resumed;
        if (path.relative) {
            EXPECT_NE(f.runsAfterCut, 0u) << path.name << ": cut after line " << lines << " left no functional firmware";
        }
    }
    EXPECT_GT(cuts, points / 2) << path.name;
    std::printf("%s: %d cuts of %d points, %d without functional firmware before resume, %d after\n", path.name,
                cuts, points - 1, withoutFirmware, withoutAfterResume);
}

INSTANTIATE_TEST_SUITE_P(Paths, KrvadmUpdateCut, ::testing::ValuesIn(kPaths),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

// The images of the flash load list as the flash stores them, by id.
std::map<std::pair<uint32_t, uint32_t>, imagebuild::Bytes> flashImages(const json &flash) {
    std::map<std::pair<uint32_t, uint32_t>, imagebuild::Bytes> images;
    for (const json &e : flash["flash_load_list"]) {
        uint32_t offset = static_cast<uint32_t>(e["address"]) - PQDSIM_FLASH_WINDOW;
        uint8_t word[4];
        EXPECT_EQ(pqdsim_read_flash(0, offset, word, sizeof word), 0);
        uint32_t length = word[0] | word[1] << 8 | word[2] << 16 | static_cast<uint32_t>(word[3]) << 24;
        imagebuild::Bytes bytes(length);
        EXPECT_EQ(pqdsim_read_flash(0, offset, bytes.data(), bytes.size()), 0);
        images[{e["program_id"], e["second_word"]}] = bytes;
    }
    return images;
}

// An absolute download replaces every image; a rollback to the backup made
// before it puts each old image back byte for byte, with the wakeup
// parameters, and the adapter runs its old firmware again. A backup taken
// on request restores the same way.
TEST(KrvadmRollback, PutsEveryOldImageBackByteForByte) {
    ScratchDir dir;
    json before = json::parse(krvadm("flash 0 --json").out);
    auto old = flashImages(before);
    ASSERT_GE(old.size(), 2u);
    Outcome saved = krvadm("firmware --backup " + shellQuoted((dir / "saved").string()) + " 0 --json");
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_EQ(json::parse(saved.out)["images"].size(), old.size());

    imagebuild::AbsoluteImage a;
    a.base = 0x20000;
    a.checksumKind = 2;
    a.embedded = {functional(1280)};
    imagebuild::Bytes bytes = imagebuild::buildAbsolute(a);
    std::ofstream(dir / "fw.aif", std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    Outcome update = krvadm("firmware 0 --yes --absolute " + shellQuoted((dir / "fw.aif").string()));
    ASSERT_EQ(update.exitCode, 0) << update.err;
    ASSERT_EQ(json::parse(krvadm("flash 0 --json").out)["flash_load_list"].size(), 1u);

    for (const std::string &from : {std::string(), shellQuoted((dir / "saved").string())}) {
        Outcome rollback = krvadm("firmware --rollback 0 --yes --json " + from);
        ASSERT_EQ(rollback.exitCode, 0) << rollback.err;
        json after = json::parse(krvadm("flash 0 --json").out);
        auto now = flashImages(after);
        for (const auto &[id, image] : old) {
            ASSERT_TRUE(now.contains(id)) << std::hex << id.first;
            EXPECT_EQ(now[id], image) << std::hex << id.first;
        }
        EXPECT_EQ(after["wakeup_parameters"], before["wakeup_parameters"]);
        EXPECT_EQ(after["ram_load_list"][0]["program_id"], before["ram_load_list"][0]["program_id"]);
        EXPECT_TRUE(json::parse(krvadm("list --json").out)[0]["pending_update"].is_null());
    }
}

} // namespace

namespace {

// The same paths with the simulator's power cut at blocks the flash is
// programmed with (the first, the last, and some five between): krvadm lives on and says the download failed. After each
// cut a new process finds either the update pending (the flash changed),
// which --resume ends, or nothing changed and the old firmware running,
// and the update run again ends it. No relative path leaves the adapter
// without functional firmware.
class KrvadmUpdatePowerCut : public ::testing::TestWithParam<Path> {
  protected:
    void SetUp() override {
        const char *state = std::getenv("PQD_SIM_STATE");
        const char *world = std::getenv("PQD_SIM_WORLD");
        state_ = state ? state : "";
        world_ = world ? std::optional<std::string>(world) : std::nullopt;
    }
    // Back to this process's own adapter state, before the cuts' go.
    void TearDown() override {
        setenv("PQD_SIM_STATE", state_.c_str(), 1);
        if (world_)
            setenv("PQD_SIM_WORLD", world_->c_str(), 1);
        else
            unsetenv("PQD_SIM_WORLD");
        pqdsim_reset();
    }
    // This process shares the cut's adapter state, to arm the cut.
    Cut shared(const std::string &name) {
        Cut cut(dir_, name, GetParam().fullFlash);
        setenv("PQD_SIM_STATE", (cut.root_ / "sim").c_str(), 1);
        if (GetParam().fullFlash)
            setenv("PQD_SIM_WORLD", (cut.root_ / "world.json").c_str(), 1);
        else
            unsetenv("PQD_SIM_WORLD");
        pqdsim_reset();
        return cut;
    }
    ScratchDir dir_;
    std::string state_;
    std::optional<std::string> world_;
};

TEST_P(KrvadmUpdatePowerCut, EveryCutEndsOnTheNewFirmware) {
    const Path &path = GetParam();
    fs::path image = writeImage(dir_, path);
    const std::string args = std::string("firmware 0 --yes -q ") + path.option + " " + shellQuoted(image.string());
    Cut counted = shared("count");
    ASSERT_EQ(pqdsim_cut_power(0, PQDSIM_POWER_CUT_BLOCK, PQDSIM_POWER_CUT_COUNT_ONLY), 0);
    ASSERT_EQ(counted.run(args).exitCode, 0);
    const long blocks = pqdsim_cut_points(0, PQDSIM_POWER_CUT_BLOCK);
    ASSERT_GT(blocks, 3);
    // Some seven cuts per path keep the walk quick: the first block, the
    // last, and those between at even steps (the kill walk above cuts at
    // every line the download says).
    const long every = std::max(1L, blocks / 6);
    int cuts = 0, pending = 0, withoutFirmware = 0, withoutAfter = 0;
    for (long nth = 1; nth <= blocks; nth = nth == blocks ? blocks + 1 : std::min(blocks, nth + every)) {
        Cut cut = shared("cut" + std::to_string(nth));
        ASSERT_EQ(pqdsim_cut_power(0, PQDSIM_POWER_CUT_BLOCK, static_cast<uint32_t>(nth)), 0);
        Outcome update = cut.run(args);
        EXPECT_EQ(update.exitCode, 1) << path.name << " cut at block " << nth;
        EXPECT_NE(update.err.find("the power was lost during the command"), std::string::npos) << update.err;
        ++cuts;
        json listed = json::parse(cut.run("list --json").out, nullptr, false);
        bool isPending = !listed.is_discarded() && listed[0]["pending_update"].is_string();
        pending += isPending;
        uint32_t runs = cut.runsAfterRestart();
        withoutFirmware += runs == 0;
        if (path.relative) {
            EXPECT_NE(runs, 0u) << path.name << ": the cut at block " << nth << " left no functional firmware";
        }
        Outcome again = cut.run(isPending ? "firmware --resume 0 --yes -q" : args);
        EXPECT_EQ(again.exitCode, 0) << path.name << " cut at block " << nth << ": " << again.err;
        if (cut.runsAfterRestart() != kNew)
            ++withoutAfter;
    }
    EXPECT_EQ(withoutAfter, 0) << path.name;
    std::printf("%s: %d power cuts of %ld blocks, %d left pending, %d without functional firmware before the "
                "resume, %d after\n",
                path.name, cuts, blocks, pending, withoutFirmware, withoutAfter);
}

INSTANTIATE_TEST_SUITE_P(Paths, KrvadmUpdatePowerCut, ::testing::ValuesIn(kPaths),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

// The steps of a path to cut at: every one, or for a path of more than
// kEveryUpTo steps (the absolute download at base 0 programs about a
// thousand blocks, the full flash deletes and rewrites) a sample: its
// first and last kEnds steps and every kth between, some kBetween in all,
// so that the walk stays quick.
std::vector<long> stepsToCut(long counted) {
    constexpr long kEnds = 16, kBetween = 32, kEveryUpTo = 128;
    const long every = counted <= kEveryUpTo ? 1 : counted / kBetween;
    std::vector<long> out;
    for (long n = 1; n <= counted; ++n)
        if (n <= kEnds || n + kEnds > counted || n % every == 0)
            out.push_back(n);
    return out;
}

// What one power cut at a step found, in new processes after it.
struct StepCutFound {
    bool changed = false;     // the flash or its wakeup parameters differ from before
    bool pending = false;     // the listing said so, on standard error and in JSON
    bool updateEnded = false; // the cut cost nothing: the new firmware runs, nothing pending
    uint32_t runsAfterCut = 0;
    bool ended = false; // --resume (or, with nothing changed, the update run again) went through
    uint32_t runsAfterEnd = 0;
    std::string said;
};

StepCutFound afterStepCut(const Cut &cut, const std::string &args, const json &before) {
    StepCutFound found;
    Outcome update = cut.run(args);
    found.said = update.err;
    Outcome list = cut.run("list --json");
    json listed = json::parse(list.out, nullptr, false);
    found.pending = list.exitCode == 0 && !listed.is_discarded() && listed[0]["pending_update"].is_string() &&
                    list.err.find("run krvadm firmware --resume 0") != std::string::npos;
    found.said += list.err;
    Cut::Restarted cutShort = cut.restarted();
    found.changed = cutShort.contents != before;
    found.runsAfterCut = cutShort.runs;
    found.updateEnded = !found.pending && found.changed && cutShort.runs == kNew;
    Outcome again = cut.run(found.pending ? "firmware --resume 0 --yes -q" : args);
    found.said += again.err;
    found.ended = again.exitCode == 0;
    found.runsAfterEnd = cut.restarted().runs;
    return found;
}

// The same paths with the power cut at every step krvadm takes (each
// mailbox command and memory write of `krvadm firmware --yes`), counted
// once with a cut that only counts. After each cut, in new processes: a
// changed flash is listed as an update pending, --resume (or, where
// nothing changed, the update run again) brings the adapter to the new
// firmware, and no relative path leaves it without functional firmware
// even before that.
TEST_P(KrvadmUpdatePowerCut, EveryStepCutEndsOnTheNewFirmware) {
    const Path &path = GetParam();
    fs::path image = writeImage(dir_, path);
    const std::string args = std::string("firmware 0 --yes -q ") + path.option + " " + shellQuoted(image.string());
    Cut counted = shared("steps");
    const json before = counted.restarted().contents;
    ASSERT_FALSE(before.is_null());
    ASSERT_EQ(pqdsim_cut_power(0, PQDSIM_POWER_CUT_STEP, PQDSIM_POWER_CUT_COUNT_ONLY), 0);
    ASSERT_EQ(counted.run(args).exitCode, 0);
    const long steps = pqdsim_cut_points(0, PQDSIM_POWER_CUT_STEP);
    ASSERT_GT(steps, pqdsim_cut_points(0, PQDSIM_POWER_CUT_BLOCK));
    // Every cut armed here, each in an adapter state of its own; the cuts
    // then run side by side, in krvadm processes only.
    const std::vector<long> nths = stepsToCut(steps);
    std::vector<Cut> cuts;
    for (long nth : nths) {
        cuts.push_back(shared("step" + std::to_string(nth)));
        ASSERT_EQ(pqdsim_cut_power(0, PQDSIM_POWER_CUT_STEP, static_cast<uint32_t>(nth)), 0);
    }
    std::vector<StepCutFound> found(nths.size());
    inParallel(nths.size(), [&](std::size_t i) { found[i] = afterStepCut(cuts[i], args, before); });
    int pending = 0, withoutFirmware = 0, withoutAfter = 0;
    for (std::size_t i = 0; i < nths.size(); ++i) {
        const StepCutFound &f = found[i];
        const std::string at = std::string(path.name) + ": the cut at step " + std::to_string(nths[i]) + " of " +
                               std::to_string(steps) + ": ";
        pending += f.pending;
        withoutFirmware += f.runsAfterCut == 0;
        withoutAfter += f.runsAfterEnd != kNew;
        EXPECT_TRUE(f.pending || !f.changed || f.updateEnded) << at << "the flash changed, no update listed pending\n"
                                                              << f.said;
        if (path.relative) {
            EXPECT_NE(f.runsAfterCut, 0u) << at << "left no functional firmware\n" << f.said;
        }
        EXPECT_TRUE(f.ended) << at << (f.pending ? "--resume failed\n" : "the update run again failed\n") << f.said;
        EXPECT_EQ(f.runsAfterEnd, kNew) << at << "the new firmware does not run after it\n" << f.said;
    }
    EXPECT_GT(pending, 0) << path.name << ": no cut fell where it leaves the update pending";
    std::printf("%s: %ld steps, %zu cut, %d left pending, %d without functional firmware before the resume, %d "
                "after\n",
                path.name, steps, nths.size(), pending, withoutFirmware, withoutAfter);
}

} // namespace

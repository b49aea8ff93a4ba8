// A power cut at every step of every download path: each path is run once
// to count its steps (every mailbox command and memory write, as the power
// cut counts them, checked against the journal), then cut at each step in
// turn on a fresh adapter; after a restart, as a power cycle would, the
// adapter runs the old firmware while nothing that matters was done, and
// no functional firmware where its image was erased or half written.
#include "sim/boot_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "support/krvadm.h"
#include "support/process.h"

namespace korvan::test {
namespace {

constexpr uint32_t kOld = 0x02410100u;
constexpr uint32_t kNew = 0x02412114u;
constexpr uint32_t kBootBios = 0x03410100u;

// One step of a path as the journal shows it.
struct Step {
    bool memoryWrite = false;
    uint8_t code = 0;
    uint32_t flags = 0;   // word 1 of the command
    uint32_t address = 0; // word 2: the flash address of a flash command
    uint64_t result = 0;
    bool erases(uint8_t c) const { return !memoryWrite && code == c && (flags & KORVAN_MBX_LOAD_ERASE); }
};

std::vector<Step> journalSteps() {
    std::vector<Step> steps;
    for (const auto &r : journal()) {
        if (r.operation == "WriteMem") {
            steps.push_back({true, 0, 0, 0, r.result});
        } else if (r.operation == "IssueMbox" && !r.buffers.empty()) {
            const auto &b = r.buffers[0];
            auto word = [&](unsigned n) {
                return uint32_t{b[4 * n]} << 24 | uint32_t{b[4 * n + 1]} << 16 | uint32_t{b[4 * n + 2]} << 8 |
                       b[4 * n + 3];
            };
            steps.push_back({false, b[KORVAN_MAILBOX_CODE_OFFSET], word(1), word(2), r.result});
        }
    }
    return steps;
}

enum class Runs { Old, New, Nothing };

std::string nameOf(Runs r) { return r == Runs::Old ? "the old firmware" : r == Runs::New ? "the new" : "nothing"; }

struct Path {
    const char *name;
    Board board;
    std::function<Bytes()> image;
    const char *file; // its name: the checksum kind of an absolute image
    // What runs after a cut, by the steps done before it.
    std::function<Runs(const std::vector<Step> &done)> afterCut;
    Runs whole;           // after the path ran to its end
    bool sampled = false; // too many steps to cut at each: the first, the last and some between
};

// The steps to cut at: every one, or for a long path its first and last
// ones and every 257th between.
std::vector<uint32_t> stepsToCut(uint32_t counted, bool sampled) {
    constexpr uint32_t kEnds = 8, kStride = 257;
    std::vector<uint32_t> out;
    for (uint32_t n = 1; n <= counted; ++n)
        if (!sampled || n <= kEnds || n + kEnds > counted || n % kStride == 0)
            out.push_back(n);
    return out;
}

Runs oldAlways(const std::vector<Step> &) { return Runs::Old; }

// The old firmware runs until a step of `code` with the erase flag set
// (a sector erase) or of the delete command is done.
std::function<Runs(const std::vector<Step> &)> oldUntil(uint8_t code, bool erase) {
    return [=](const std::vector<Step> &done) {
        for (const Step &s : done)
            if (!s.memoryWrite && s.code == code && (!erase || s.erases(code)))
                return Runs::Nothing;
        return Runs::Old;
    };
}

// The old firmware runs until the sector that holds it is erased.
Runs oldUntilItsSectorIsErased(const std::vector<Step> &done) {
    for (const Step &s : done)
        if (s.erases(KORVAN_MBX_FLASH_WRITE) && s.address == 0x20000)
            return Runs::Nothing;
    return Runs::Old;
}

RelativeImage firmware(uint32_t length = 1024) { return relative(kNew, length); }

Bytes chainImage() {
    AbsoluteImage image;
    image.base = 0x20000;
    image.embedded = {relative(kBootBios, 256), firmware()};
    return imagebuild::buildAbsolute(image);
}

Bytes bootAreaImage() {
    AbsoluteImage image;
    image.base = 0;
    image.dataSize = 0x800;
    image.family = KORVAN_FAMILY_F900;
    return imagebuild::buildAbsolute(image);
}

// Based at 0 and larger than the boot area, it holds the chain from 0x20000.
Bytes wholeFlashImage() {
    AbsoluteImage image;
    image.base = 0;
    image.family = KORVAN_FAMILY_F900;
    image.embedded = {relative(kBootBios, 256), firmware()};
    return imagebuild::buildAbsolute(image);
}

const std::string kOldImage = imageJson(kOld, "old firmware", 1, R"("length": 512)");
// The flash's one sector of images all but full with the old firmware.
const std::string kOldFillingTheFlash = imageJson(kOld, "old firmware", 1, R"("length": 65024)");

class PowerCutWalk : public BootTest, public ::testing::WithParamInterface<Path> {
  protected:
    uint32_t runPath() { return UpdateLanternFirmware(0, imageFile_.c_str()); }

    Runs whatRuns() {
        pqdsim_boot boot = restarted();
        uint32_t running = runningProgram();
        if (boot.verdict != PQDSIM_BOOT_RUNS) {
            EXPECT_EQ(running, 0u) << "a boot that found no whole image runs none";
            return Runs::Nothing;
        }
        EXPECT_EQ(running, boot.programId);
        return running == kOld ? Runs::Old : running == kNew ? Runs::New : Runs::Nothing;
    }

    std::string imageFile_;
};

TEST_P(PowerCutWalk, EveryStepCanBeCutAndIsJudgedAfterARestart) {
    const Path &path = GetParam();
    startBoard(path.board);
    imageFile_ = writeFile(path.file, path.image());
    for (uint32_t point : {PQDSIM_POWER_CUT_BLOCK, PQDSIM_POWER_CUT_MEMORY_WRITE, PQDSIM_POWER_CUT_MAILBOX,
                           PQDSIM_POWER_CUT_STEP})
        ASSERT_EQ(pqdsim_cut_power(0, point, PQDSIM_POWER_CUT_COUNT_ONLY), 0);
    ASSERT_EQ(runPath(), 0u);
    std::vector<Step> steps = journalSteps();
    long counted = pqdsim_cut_points(0, PQDSIM_POWER_CUT_STEP);
    ASSERT_EQ(counted, static_cast<long>(steps.size())) << "every mailbox command and memory write is a cut point";
    long mailbox = std::count_if(steps.begin(), steps.end(), [](const Step &s) { return !s.memoryWrite; });
    EXPECT_EQ(pqdsim_cut_points(0, PQDSIM_POWER_CUT_MAILBOX), mailbox);
    EXPECT_EQ(pqdsim_cut_points(0, PQDSIM_POWER_CUT_MEMORY_WRITE), counted - mailbox);
    EXPECT_GT(pqdsim_cut_points(0, PQDSIM_POWER_CUT_BLOCK), 0);
    EXPECT_EQ(whatRuns(), path.whole);

    for (uint32_t n : stepsToCut(static_cast<uint32_t>(counted), path.sampled)) {
        SCOPED_TRACE("cut at step " + std::to_string(n) + " of " + std::to_string(counted));
        startBoard(path.board);
        ASSERT_EQ(pqdsim_cut_power(0, PQDSIM_POWER_CUT_STEP, n), 0);
        // A cut before the adapter is restarted for the download (the
        // family read) costs the download nothing: it restarts the adapter.
        bool survived = runPath() == 0;
        EXPECT_EQ(pqdsim_cut_points(0, PQDSIM_POWER_CUT_STEP), static_cast<long>(n)) << "it fell on that step";
        std::vector<Step> done(steps.begin(), steps.begin() + (n - 1));
        Runs expected = survived ? path.whole : path.afterCut(done);
        Runs found = whatRuns();
        EXPECT_EQ(found, expected) << "runs " << nameOf(found) << ", not " << nameOf(expected);
        if (HasFailure())
            break; // one step's story is enough
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PowerCutWalk,
    ::testing::Values(
        // The relative download keeps the old image until the new one is whole and named.
        Path{"Relative", {.images = {kOldImage}}, [] { return imagebuild::buildRelative(firmware()); }, "fw.bin",
             oldAlways, Runs::New},
        // The absolute download erases the old image's sector before it writes the new one.
        Path{"AbsoluteAtTheChain", {.images = {kOldImage}}, chainImage, "fw.img",
             oldUntil(KORVAN_MBX_FLASH_WRITE, true), Runs::New},
        Path{"AbsoluteAtZeroOverTheChain", {.images = {kOldImage}}, wholeFlashImage, "fw.img",
             oldUntilItsSectorIsErased, Runs::New, true},
        // Based at 0 and no larger than the boot area, it leaves the chain alone.
        Path{"AbsoluteInTheBootArea", {.images = {kOldImage}}, bootAreaImage, "boot.img", oldAlways, Runs::Old},
        // A full flash: the erase is answered 241, every image of the type is deleted, and the
        // download tried once more; from the first delete on, nothing runs until it is done.
        Path{"FullFlashWithItsDeletes", {.flashSize = 0x30000, .images = {kOldFillingTheFlash}},
             [] { return imagebuild::buildRelative(firmware()); }, "fw.bin", oldUntil(KORVAN_MBX_DELETE_ENTRY, false),
             Runs::New}),
    [](const auto &info) { return std::string(info.param.name); });

// The wakeup writes alone: reading the record and writing it back.
class WakeupWriteCut : public BootTest {};

TEST_F(WakeupWriteCut, EveryStepLeavesTheFirmwareRunning) {
    const Board board{.images = {kOldImage, imageJson(kBootBios, "bios")}};
    startBoard(board);
    ASSERT_EQ(pqdsim_cut_power(0, PQDSIM_POWER_CUT_STEP, PQDSIM_POWER_CUT_COUNT_ONLY), 0);
    ASSERT_EQ(DisableBootBios(0), 0u);
    long counted = pqdsim_cut_points(0, PQDSIM_POWER_CUT_STEP);
    ASSERT_EQ(counted, 2) << "the record read, then written";
    for (uint32_t n = 1; n <= static_cast<uint32_t>(counted); ++n) {
        startBoard(board);
        ASSERT_EQ(pqdsim_cut_power(0, PQDSIM_POWER_CUT_STEP, n), 0);
        EXPECT_EQ(DisableBootBios(0), KORVAN_ERR_MAILBOX) << n;
        EXPECT_EQ(gErrorData[1], 0x000Du) << "the power was lost";
        EXPECT_EQ(restarted().verdict, uint32_t{PQDSIM_BOOT_RUNS}) << n;
        EXPECT_EQ(runningProgram(), kOld);
    }
}

// A cut armed by one call falls on the next call of its kind, and spends
// itself there.
TEST_F(WakeupWriteCut, ACutFallsOnceAndCountsItsStep) {
    startBoard({.images = {kOldImage}});
    ASSERT_EQ(pqdsim_cut_power(0, PQDSIM_POWER_CUT_MAILBOX, 1), 0);
    WakeupParms parms{};
    EXPECT_EQ(ReadWakeupParms(0, &parms), KORVAN_ERR_MAILBOX);
    EXPECT_EQ(pqdsim_cut_points(0, PQDSIM_POWER_CUT_MAILBOX), 1);
    EXPECT_EQ(GetAdapterState(0), KORVAN_STATE_RUNNING); // up again
    EXPECT_EQ(ReadWakeupParms(0, &parms), 0u);
    EXPECT_EQ(pqdsim_cut_points(0, PQDSIM_POWER_CUT_MAILBOX), 1) << "spent: no longer counting";
    EXPECT_EQ(pqdsim_cut_power(0, 9, 1), -1);
    EXPECT_EQ(pqdsim_cut_points(0, 0), -1);
    EXPECT_EQ(pqdsim_cut_points(7, PQDSIM_POWER_CUT_STEP), -1);
}

} // namespace
} // namespace korvan::test

namespace korvan::test {
namespace {

// The cut is the adapter's, in the state every process shares: armed
// here, it falls on the update another process runs, and the steps that
// process passed are counted here.
TEST(PowerCutAcrossProcesses, ArmedHereFallsOnTheUpdateKrvadmRuns) {
    ScratchDir dir;
    const std::string state = (dir.path() / "state").string();
    const char *world = std::getenv("PQD_SIM_WORLD");
    const char *previous = std::getenv("PQD_SIM_STATE");
    const std::string ownWorld = world ? world : "", ownState = previous ? previous : "";
    unsetenv("PQD_SIM_WORLD");
    setenv("PQD_SIM_STATE", state.c_str(), 1);
    pqdsim_reset();
    pqdsim_boot before{};
    ASSERT_EQ(pqdsim_boot_state(0, &before), 0);
    ASSERT_EQ(before.verdict, uint32_t{PQDSIM_BOOT_RUNS});

    const std::string file = (dir.path() / "fw.bin").string();
    Bytes image = imagebuild::buildRelative(relative(kNew, 1024));
    std::FILE *f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    ASSERT_EQ(pqdsim_cut_power(0, PQDSIM_POWER_CUT_BLOCK, 3), 0);
    Outcome update = krvadm("firmware 0 --yes " + shellQuoted(file),
                            "env -u PQD_SIM_WORLD PQD_SIM_WIRE= PQD_SIM_STATE=" + shellQuoted(state));
    EXPECT_EQ(update.exitCode, 1) << update.err;
    EXPECT_NE(update.err.find("the power was lost during the command"), std::string::npos) << update.err;
    EXPECT_EQ(pqdsim_cut_points(0, PQDSIM_POWER_CUT_BLOCK), 3);
    pqdsim_boot after{};
    ASSERT_EQ(pqdsim_boot_state(0, &after), 0);
    EXPECT_EQ(after.verdict, uint32_t{PQDSIM_BOOT_RUNS});
    EXPECT_EQ(after.programId, before.programId) << "the relative download kept the old firmware";

    if (world)
        setenv("PQD_SIM_WORLD", ownWorld.c_str(), 1);
    setenv("PQD_SIM_STATE", ownState.c_str(), 1);
    pqdsim_reset();
}

} // namespace
} // namespace korvan::test

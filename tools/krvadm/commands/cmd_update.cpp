// krvadm firmware ADAPTER FILE: updates an adapter from an image file,
// checks that it then runs the firmware it was given, and shows what it
// holds and runs. krvadm config-region ADAPTER REGION FILE: writes a
// configuration region from a raw region file.
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include <unistd.h>

#include <fmt/format.h>

#include "access/adapter_state.h"
#include "access/adapter_write.h"
#include "arguments.h"
#include "command.h"
#include "failure.h"
#include "firmware/image_file.h"
#include "korvan/firmware.h"
#include "access/library.h"
#include "access/load_lists.h"
#include "print/output.h"
#include "platform/regular_file.h"
#include "platform/root_path.h"
#include "print/program_fields.h"

namespace krvadm {

namespace {

constexpr int kBarWidth = 30;
constexpr int kStepWidth = 32;
constexpr int32_t kLineEvery = 10; // percent between plain progress lines
constexpr uint32_t kLargestRegionWords = 17;
constexpr Range<uint32_t> kRegionRange{0, 0xFFFF}; // the region identifier of the mailbox command

struct FirmwareOptions {
    std::string adapter;
    std::string file;
};
struct RegionOptions {
    std::string adapter;
    uint32_t region = 0;
    std::string file;
};

// What the download tells, on standard error: a bar redrawn in place on a
// terminal, plain lines otherwise, nothing with --quiet. What cannot be
// written is dropped. The library calls plain functions, so the display is
// one object for the process.
class ProgressDisplay {
  public:
    static void start(bool quiet) {
        quiet_ = quiet;
        terminal_ = ::isatty(STDERR_FILENO) == 1;
        drawn_ = false;
    }
    static void step(const char *text) {
        endLine();
        step_ = terminalSafe(text ? text : "");
        nextLine_ = 0;
        if (quiet_)
            return;
        if (terminal_) {
            writeDiagnostics("\r\033[K" + step_);
            drawn_ = true;
        } else {
            writeDiagnostics("krvadm: " + step_ + "\n");
        }
    }
    static void progress(int32_t percent) {
        percent = std::clamp(percent, 0, 100);
        if (quiet_)
            return;
        if (terminal_) {
            int filled = percent * kBarWidth / 100;
            writeDiagnostics(fmt::format("\r\033[K{:<{}} [{}{}] {:3}%", step_, kStepWidth, std::string(filled, '#'),
                                         std::string(kBarWidth - filled, '.'), percent));
            drawn_ = true;
        } else if (percent >= nextLine_) {
            writeDiagnostics(fmt::format("krvadm: {}: {}%\n", step_, percent));
            nextLine_ = (percent / kLineEvery + 1) * kLineEvery;
        }
    }
    // Ends the bar's line, so that what follows starts on a line of its own.
    static void endLine() {
        if (drawn_)
            writeDiagnostics("\n");
        drawn_ = false;
    }

  private:
    static inline bool quiet_ = false;
    static inline bool terminal_ = false;
    static inline bool drawn_ = false;
    static inline std::string step_;
    static inline int32_t nextLine_ = 0;
};

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// What an image file is and makes the adapter run, as far as its headers
// tell.
struct ImageFacts {
    uint32_t kind = 0;            // KORVAN_IMAGE_RELATIVE, KORVAN_IMAGE_ABSOLUTE, or 0
    uint32_t programId = 0;       // a relative image's program
    std::optional<uint32_t> runs; // the functional firmware the adapter should run after it
};

ImageFacts readImageFacts(const std::string &path) {
    ImageFacts facts;
    File file(korvan::openRegularStream(path.c_str()));
    if (!file)
        return facts;
    facts.kind = GetImageType(file.get());
    std::rewind(file.get());
    if (facts.kind == KORVAN_IMAGE_RELATIVE) {
        RelativeImageHeader header{};
        if (korvan::firmware::readRelativeHeader(file.get(), header) != korvan::firmware::ReadResult::Ok)
            return facts;
        facts.programId = header.words[KORVAN_IMAGE_PROGRAM_ID_WORD];
        if (KORVAN_PROGRAM_TYPE(facts.programId) == KORVAN_TYPE_FUNCTIONAL_FIRMWARE)
            facts.runs = facts.programId;
    } else if (facts.kind == KORVAN_IMAGE_ABSOLUTE) {
        AifHeader header{};
        WakeupParms wakeup{};
        if (BuildWakeupParms(0, file.get(), &header, &wakeup) == 1 && namesProgram(wakeup.functionalFirmware.programId))
            facts.runs = wakeup.functionalFirmware.programId;
    }
    return facts;
}

Value imageKindName(uint32_t kind) {
    if (kind == KORVAN_IMAGE_ABSOLUTE)
        return term("absolute");
    if (kind == KORVAN_IMAGE_RELATIVE)
        return term("relative");
    return {};
}

// The functional firmware the adapter runs: the one in its RAM load list.
const LoadListEntry *runningEntry(const Entries &ram) {
    for (const LoadListEntry &e : ram)
        if (KORVAN_PROGRAM_TYPE(e.imageId.programId) == KORVAN_TYPE_FUNCTIONAL_FIRMWARE)
            return &e;
    return nullptr;
}

Record runningRecord(const LoadListEntry *running) {
    if (!running)
        return {{"program_id", "Program id", Value{}}, {"version", "Version", Value{}},
                {"description", "Description", Value{}}};
    uint32_t id = running->imageId.programId;
    return {{"program_id", "Program id", Hex{id, 8}},
            {"version", "Version", programVersion(id)},
            {"description", "Description", descriptionOf(*running)}};
}

std::string programWords(uint32_t programId) {
    Value version = programVersion(programId);
    return fmt::format("0x{:08x} ({})", programId, textOf(version));
}

// After the restart: what is wrong with what the adapter runs, measured
// against the image it was given; nothing when it runs what it should.
std::optional<std::string> wrongAfterUpdate(uint64_t state, const ImageFacts &image, const Entries &flash,
                                            const LoadListEntry *running) {
    if (auto why = notRunning(state))
        return "it is not running after the restart: " + *why;
    if (image.kind == KORVAN_IMAGE_RELATIVE && !findProgram(flash, image.programId))
        return fmt::format("its flash load list does not list the image's program {}", programWords(image.programId));
    if (!running)
        return image.runs ? fmt::format("it runs no functional firmware, not the image's {} (an image larger than "
                                        "the adapter's memory does not start)",
                                        programWords(*image.runs))
                          : std::string("it runs no functional firmware");
    if (image.runs && running->imageId.programId != *image.runs)
        return fmt::format("it runs {} instead of the image's {}", programWords(running->imageId.programId),
                           programWords(*image.runs));
    return std::nullopt;
}

// The failure of the download itself, with what the image says where the
// code alone does not: for the version rule, the version it refused, as
// krvadm flash and krvadm image info show it.
std::string downloadFailure(uint32_t code, const ImageFacts &image) {
    std::string text = failureText(code);
    if (code != KORVAN_ERR_IMAGE_VERSION)
        return text;
    // A relative image's own program; an absolute image's functional firmware.
    bool absolute = image.kind == KORVAN_IMAGE_ABSOLUTE;
    std::optional<uint32_t> refused = absolute ? image.runs : std::optional<uint32_t>(image.programId);
    if (refused && namesProgram(*refused))
        text += fmt::format("; {} is {} (program id 0x{:08x})",
                            absolute ? "the version of the functional firmware it holds" : "the image's version",
                            textOf(programVersion(*refused)), *refused);
    return text;
}

void firmwareSetup(CLI::App &command, FirmwareOptions &o) {
    command.add_option("ADAPTER", o.adapter, "Adapter index or name")->required();
    command.add_option("FILE", o.file, "Firmware image file, relative or absolute (AIF)")->required();
}

int updateFirmware(Context &context, const FirmwareOptions &o) {
    auto adapter = adapterArgument(context, o.adapter);
    if (!adapter)
        return kExitFailed;
    // The library opens the file under the file root in force.
    const std::string opened = korvan::rootedPath(o.file);
    if (auto problem = unreadableFile(opened))
        return fail(*problem);
    const uint32_t a = *adapter;
    const std::string target = adapterWords(context, a);
    if (int refused = context.unconfirmed(fmt::format("writes the image {} into the flash of {} and restarts it",
                                                      o.file, target)))
        return refused;
    useHostByteOrder();
    ImageFacts image = readImageFacts(opened);

    uint32_t code = 0;
    uint64_t restarted = 0;
    const std::string what = fmt::format("the update of {} from {}", target, o.file);
    AdapterWrite write(what);
    ProgressDisplay::start(context.flags().quiet);
    code = adapterCalls().UpdateLanternFirmwareWithFeedback(a, o.file.c_str(), ProgressDisplay::step,
                                                            ProgressDisplay::progress);
    ProgressDisplay::endLine();
    // The adapter runs what its wakeup parameters name once it restarts.
    if (code == KORVAN_DIAG_OK)
        restarted = adapterCalls().Restart(a, 0, 0);
    // A signal that came meanwhile stops the tool once the check of what
    // the adapter runs is said.
    const int held = write.end();
    struct StopAfter {
        int signal;
        const std::string &what;
        ~StopAfter() { AdapterWrite::stop(signal, what); }
    } stopAfter{held, what};
    if (code != KORVAN_DIAG_OK)
        return fail(fmt::format("updating {} from {} failed: {}", target, o.file, downloadFailure(code, image)));
    if (restarted != KORVAN_DIAG_OK)
        return fail(fmt::format("the update of {} succeeded, but restarting it failed: {}; restart it with krvadm "
                                "restart {} and check what it runs with krvadm flash {}",
                                target, failureText(restarted), a, a));

    uint64_t state = adapterCalls().GetAdapterState(a);
    bool ok = true;
    Entries flash, ram;
    if (!readList(ListKind::Flash, a, flash) || !readList(ListKind::Ram, a, ram))
        ok = false;
    const LoadListEntry *running = runningEntry(ram);
    if (ok)
        if (auto wrong = wrongAfterUpdate(state, image, flash, running)) {
            fail(fmt::format("{} does not run the firmware of {} after the update: {}. Do not rely on it until it "
                             "does: update it again from an image that suits it (krvadm image info FILE shows what "
                             "a file holds) and check what it holds and runs with krvadm flash {}",
                             target, o.file, *wrong, a));
            ok = false;
        }
    if (ok && running)
        context.detail(fmt::format("{} runs {}, as {} names it", target, programWords(running->imageId.programId),
                                   o.file));
    Record update{{"index", "Index", uint64_t{a}},
                  {"name", "Name", context.library().adapterName(a)},
                  {"file", "File", o.file},
                  {"image", "Image", imageKindName(image.kind)},
                  {"updated", "Updated", ok}};
    context.show(Report()
                     .record("update", "Update", std::move(update))
                     .table("flash_load_list", "Flash load list", listTable(flash))
                     .record("running_firmware", "Running firmware", runningRecord(running)));
    return ok ? kExitOk : kExitFailed;
}

void regionSetup(CLI::App &command, RegionOptions &o) {
    command.add_option("ADAPTER", o.adapter, "Adapter index or name")->required();
    addNumber(command, "REGION", o.region, kRegionRange, "Configuration region: 0-7, 15 or 16")->required();
    command.add_option("FILE", o.file, "Raw region file; its first bytes fill the region")->required();
}

int loadRegion(Context &context, const RegionOptions &o) {
    auto adapter = adapterArgument(context, o.adapter);
    if (!adapter)
        return kExitFailed;
    if (auto problem = unreadableFile(korvan::rootedPath(o.file)))
        return fail(*problem);
    const std::string target = adapterWords(context, *adapter);
    if (int refused = context.unconfirmed(
            fmt::format("writes configuration region {} of {} from {}", o.region, target, o.file)))
        return refused;
    uint32_t code = 0;
    {
        AdapterWrite write(fmt::format("the writing of configuration region {} of {}", o.region, target));
        code = adapterCalls().LoadConfigImage(*adapter, o.file.c_str(), o.region);
    }
    if (code)
        return fail(fmt::format("loading region {} of {} from {} failed: {}", o.region, target, o.file,
                                failureText(code)));
    std::array<uint8_t, kLargestRegionWords * 4> contents{};
    uint32_t returned = 0;
    uint64_t dumped =
        adapterCalls().DumpConfigurationData(*adapter, contents.data(), o.region, kLargestRegionWords, 0, &returned);
    if (dumped != KORVAN_DIAG_OK)
        return fail("the region was loaded, but reading it back failed: " + failureText(dumped));
    Record record{{"index", "Index", uint64_t{*adapter}},
                  {"name", "Name", context.library().adapterName(*adapter)},
                  {"region", "Region", uint64_t{o.region}},
                  {"file", "File", o.file},
                  {"contents", "Contents", Bytes{{contents.begin(), contents.begin() + returned}}}};
    context.show(Report().record("config_region", "Configuration region", std::move(record)));
    return kExitOk;
}

} // namespace

void addUpdateCommands(CommandSet &commands) {
    commands
        .add<FirmwareOptions>("firmware", "Update an adapter from a firmware image file", firmwareSetup,
                              updateFirmware)
        .destructive()
        .verbosity();
    commands
        .add<RegionOptions>("config-region", "Write a configuration region of an adapter from a raw file",
                            regionSetup, loadRegion)
        .destructive();
}

} // namespace krvadm

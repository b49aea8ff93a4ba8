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

#include <cstring>
#include <functional>

#include "access/adapter_access.h"
#include "access/adapter_state.h"
#include "access/adapter_write.h"
#include "host/firmware_backup.h"
#include "host/update_journal.h"
#include "host/update_lock.h"
#include "update/adapter_backup.h"
#include "update/adapter_images.h"
#include "update/update_image.h"
#include "update/update_plan.h"
#include "update/update_run.h"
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

constexpr Range<std::size_t> kKeepRange{1, 1000};

struct FirmwareOptions {
    std::string adapter;
    std::string file;
    bool absolute = false;
    bool resume = false;
    bool rollback = false;
    std::string backup;
    std::size_t keep = kKeptBackups;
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

// What the adapter should show after the update: the functional firmware
// it should run, and the image its flash load list should hold.
struct Expected {
    std::optional<uint32_t> runs;
    std::optional<uint32_t> listed;
    uint32_t kind = 0; // of the image file; 0 for a rollback
};

Expected expectedOf(const UpdateImage &image) {
    Expected e{image.runs, std::nullopt, image.kind};
    if (image.kind == KORVAN_IMAGE_RELATIVE && !image.pieces.empty())
        e.listed = image.pieces.front().programId;
    return e;
}

// After the restart: what is wrong with what the adapter runs, measured
// against what it should; nothing when it runs what it should.
std::optional<std::string> wrongAfterUpdate(uint64_t state, const Expected &expected, const AdapterImages &now) {
    if (auto why = notRunning(state))
        return "it is not running after the restart: " + *why;
    if (expected.listed && !findProgram(now.flash, *expected.listed))
        return fmt::format("its flash load list does not list the image's program {}", programWords(*expected.listed));
    const LoadListEntry *running = now.running();
    if (!running)
        return expected.runs ? fmt::format("it runs no functional firmware, not the image's {} (an image larger than "
                                           "the adapter's memory does not start)",
                                           programWords(*expected.runs))
                             : std::string("it runs no functional firmware");
    if (expected.runs && running->imageId.programId != *expected.runs)
        return fmt::format("it runs {} instead of the image's {}", programWords(running->imageId.programId),
                           programWords(*expected.runs));
    return std::nullopt;
}

Value imageKindName(uint32_t kind) {
    if (kind == KORVAN_IMAGE_ABSOLUTE)
        return term("absolute");
    if (kind == KORVAN_IMAGE_RELATIVE)
        return term("relative");
    return {};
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

// The failure of the download itself, with what the image says where the
// code alone does not: for the version rule, the version it refused, as
// krvadm flash and krvadm image info show it.
std::string downloadFailure(uint32_t code, const std::string &failure, const UpdateImage &image) {
    if (code == kRunStopped)
        return failure;
    std::string text = failureText(code);
    if (code != KORVAN_ERR_IMAGE_VERSION)
        return text;
    // A relative image's own program; an absolute image's functional firmware.
    bool absolute = image.kind == KORVAN_IMAGE_ABSOLUTE;
    std::optional<uint32_t> refused = absolute ? image.runs
                                      : image.pieces.empty() ? std::nullopt
                                                             : std::optional<uint32_t>(image.pieces.front().programId);
    if (refused && namesProgram(*refused))
        text += fmt::format("; {} is {} (program id 0x{:08x})",
                            absolute ? "the version of the functional firmware it holds" : "the image's version",
                            textOf(programVersion(*refused)), *refused);
    return text;
}

void firmwareSetup(CLI::App &command, FirmwareOptions &o) {
    command.add_option("ADAPTER", o.adapter, "Adapter index or name")->required();
    command.add_option("FILE", o.file, "Image file, relative or AIF (--rollback: a backup folder)");
    command.add_flag("--absolute", o.absolute, "Write an AIF image whole, not as its relative images");
    command.add_flag("--resume", o.resume, "Run the interrupted update again, from its copy");
    command.add_option("--backup", o.backup, "Save the flash images and wakeup parameters in DIR")
        ->type_name("DIR");
    command.add_flag("--rollback", o.rollback, "Put a backup back (FILE, else the newest kept)");
    addNumber(command, "--keep-backups", o.keep, kKeepRange, "Backups kept per adapter (default 5)");
}

// Whether the adapter holds and names the same images as before.
bool sameImages(const AdapterImages &a, const AdapterImages &b) {
    auto same = [](const LoadListEntry &x, const LoadListEntry &y) {
        return x.imageId.programId == y.imageId.programId && x.imageId.secondWord == y.imageId.secondWord &&
               x.imageAddress == y.imageAddress;
    };
    return std::equal(a.flash.begin(), a.flash.end(), b.flash.begin(), b.flash.end(), same) &&
           std::memcmp(&a.wakeup, &b.wakeup, sizeof a.wakeup) == 0;
}

// An update's run, from the lock to the check of what the adapter runs.
struct UpdateRun {
    Context &context;
    const AdapterImages &before;
    uint32_t adapter;
    std::string target; // "adapter 0 (Korvan-KV4100-1)"
    std::string what;   // "the update of adapter 0 (...) from fw.bin"
};

// The adapter opened for its identity (node WWN, serial number) and what
// it holds; nothing, with the failure printed.
std::optional<AdapterImages> identify(Context &context, uint32_t adapter, const std::string &given) {
    std::string why;
    auto open = openAdapter(context.library(), adapter, given, why);
    if (!open) {
        fail(why);
        return std::nullopt;
    }
    // An adapter whose firmware was restarting when an earlier update was
    // cut short answers once it is ready: wait for it, as the downloads do.
    adapterCalls().GetAdapterState(adapter);
    auto images = readAdapterImages(adapter);
    if (!images)
        return std::nullopt;
    std::copy(std::begin(open->attributes.NodeWWN.wwn), std::end(open->attributes.NodeWWN.wwn), images->node.begin());
    images->serial = std::string(open->attributes.SerialNumber,
                                 strnlen(open->attributes.SerialNumber, sizeof open->attributes.SerialNumber));
    return images;
}

Ask askOn(Context &context) {
    return [&context](const std::string &question) { return context.unconfirmed(question) == 0; };
}

// Runs `write` with the signals held, restarts the adapter, and checks
// what it runs against `expected`; the journal goes only when all is well.
// Shows the outcome and returns the exit status; a signal held meanwhile
// stops the tool after that.
int writeAndCheck(const UpdateRun &run, UpdateRecord &journal, const Expected &expected,
                  const std::function<void(Report &)> &addMore,
                  const std::function<RunOutcome(std::string &)> &write,
                  const std::function<std::string(uint32_t, const std::string &)> &failureWords) {
    const uint32_t a = run.adapter;
    uint32_t code = 0;
    uint64_t restarted = 0;
    std::string failure;
    AdapterWrite held(run.what);
    ProgressDisplay::start(run.context.flags().quiet);
    RunOutcome outcome = write(failure);
    code = outcome.code;
    ProgressDisplay::endLine();
    std::string why;
    // The adapter runs what its wakeup parameters name once it restarts.
    if (code == KORVAN_DIAG_OK && recordStep(journal, "restarting", why))
        restarted = adapterCalls().Restart(a, 0, 0);
    const int signal = held.end();
    struct StopAfter {
        int signal;
        const std::string &what;
        ~StopAfter() { AdapterWrite::stop(signal, what); }
    } stopAfter{signal, run.what};
    const std::string resume = fmt::format("krvadm firmware --resume {}", a);
    uint64_t state = adapterCalls().GetAdapterState(a);
    auto now = readAdapterImages(a);
    if (!outcome.touched || (code != KORVAN_DIAG_OK && now && sameImages(run.before, *now))) {
        // Refused before the flash changed: nothing is pending.
        if (!endUpdate(journal, why))
            fail("the journal of the refused update could not be removed: " + why);
        return fail(fmt::format("{} failed: {}", run.what, failureWords(code, failure)));
    }
    std::optional<std::string> wrong;
    if (now)
        wrong = wrongAfterUpdate(state, expected, *now);
    bool ok = code == KORVAN_DIAG_OK && restarted == KORVAN_DIAG_OK && now && !wrong;
    if (code != KORVAN_DIAG_OK)
        fail(fmt::format("{} failed: {}", run.what, failureWords(code, failure)));
    else if (restarted != KORVAN_DIAG_OK)
        fail(fmt::format("{} went through, but restarting it failed: {}", run.what,
                         why.empty() ? failureText(restarted) : why));
    if (now && wrong && code == KORVAN_DIAG_OK)
        fail(fmt::format("{} does not run the firmware of {} after the update: {}. Do not rely on it until it "
                         "does: update it again from an image that suits it (krvadm image info FILE shows what a "
                         "file holds) and check what it holds and runs with krvadm flash {}",
                         run.target, journal.source, *wrong, a));
    if (ok) {
        if (!endUpdate(journal, why))
            fail("the update is done, but its journal could not be removed: " + why);
        if (const LoadListEntry *running = now->running())
            run.context.detail(fmt::format("{} runs {}, as {} names it", run.target,
                                           programWords(running->imageId.programId), journal.source));
    } else {
        // Said whatever the cause, with the adapter's state.
        std::string running = now && now->running() ? "it runs " + programWords(now->running()->imageId.programId)
                                                    : std::string("it runs no functional firmware");
        fail(fmt::format("{} is {} ({}); the update stays recorded as pending: {} runs it again from its copy",
                         run.target, textOf(adapterStateName(state)), running, resume));
    }
    Record update{{"index", "Index", uint64_t{a}},
                  {"name", "Name", run.context.library().adapterName(a)},
                  {"file", "File", journal.source},
                  {"image", "Image", imageKindName(expected.kind)},
                  {"method", "Method", term(journal.method)},
                  {"updated", "Updated", ok},
                  {"pending_update", "Pending", ok ? Value{} : Value{resume}}};
    Report shown;
    shown.record("update", "Update", std::move(update));
    addMore(shown);
    shown.table("flash_load_list", "Flash load list", listTable(now ? now->flash : Entries{}))
        .record("running_firmware", "Running firmware", runningRecord(now ? now->running() : nullptr));
    run.context.show(shown);
    return ok ? kExitOk : kExitFailed;
}

// Says the plan on standard error before the question, for people.
void notePlan(Context &context, const UpdatePlan &plan) {
    context.note(fmt::format("plan: {} update, running {}, new {}", methodName(plan.method),
                             plan.running ? programWords(*plan.running) : std::string("none"),
                             plan.runs ? programWords(*plan.runs) : std::string("no functional firmware")));
    for (const std::string &e : plan.erased)
        context.note("erases or replaces: " + e);
    for (const std::string &w : plan.warnings)
        context.note("warning: " + w);
}

std::optional<UpdateLock> lockAdapter(const AdapterImages &images) {
    std::string why;
    auto lock = UpdateLock::take(images.node, why);
    if (!lock)
        fail(why);
    return lock;
}

bool backUp(Context &context, const AdapterImages &images, std::size_t keep) {
    std::string why;
    auto backup = readAdapterBackup(images, why);
    std::optional<std::filesystem::path> kept;
    if (backup)
        kept = keepBackup(*backup, keep, why);
    if (!kept) {
        fail("the backup before the update failed, so nothing was written: " + why);
        return false;
    }
    context.detail("backup of the flash before the update: " + kept->string());
    return true;
}

int runUpdate(Context &context, const FirmwareOptions &o, uint32_t a, const UpdateImage &image,
              const AdapterImages &images, std::optional<UpdateRecord> resumed) {
    const std::string target = adapterWords(context, a);
    const UpdatePlan plan = planUpdate(image, images, o.absolute || (resumed && resumed->method == "absolute"));
    Report planned;
    addPlan(planned, plan, image, target);
    if (context.flags().dryRun) {
        context.show(planned);
        return plan.refusal ? kExitFailed : kExitOk;
    }
    if (plan.refusal)
        return fail(fmt::format("{} is not updated from {}: {}", target, image.source, *plan.refusal));
    if (!context.flags().yes && ::isatty(STDIN_FILENO) == 1)
        notePlan(context, plan); // the question shows it; the results show it in any case
    if (int refused = context.unconfirmed(fmt::format("{} {} into the flash of {} and restarts it",
                                                      resumed ? "writes again the image of the interrupted update, "
                                                              : "writes the image ",
                                                      image.source, target)))
        return refused;
    std::string why;
    if (!resumed && !backUp(context, images, o.keep))
        return kExitFailed;
    std::optional<UpdateRecord> journal =
        resumed ? resumed : beginUpdate(images.node, images.serial, methodName(plan.method), image.source, image.bytes, why);
    if (!journal)
        return fail("the update could not be recorded, so nothing was written: " + why);
    UpdateRun run{context, images, a, target, fmt::format("the update of {} from {}", target, image.source)};
    DownloadFeedback feedback{ProgressDisplay::step, ProgressDisplay::progress};
    Ask ask = askOn(context);
    return writeAndCheck(
        run, *journal, expectedOf(image), [&](Report &shown) { addPlan(shown, plan, image, target); },
        [&](std::string &failure) {
            return runPlan(a, plan, image, resumed.has_value(), *journal, ask, feedback, failure);
        },
        [&](uint32_t code, const std::string &failure) { return downloadFailure(code, failure, image); });
}

int runRollback(Context &context, uint32_t a, const std::filesystem::path &folder, const AdapterImages &images,
                std::optional<UpdateRecord> resumed) {
    const std::string target = adapterWords(context, a);
    std::string why;
    auto backup = loadBackup(folder, why);
    if (!backup)
        return fail(why);
    if (backup->node != images.node)
        return fail(fmt::format("{} is a backup of the adapter with node WWN {}, not of {}", folder.string(),
                                wwnKey(backup->node), target));
    if (context.flags().dryRun) {
        Table restored{{{"program_id", "Program id"}, {"version", "Version"}, {"in_flash", "In flash"}}, {}};
        for (const BackupImage &i : backup->images)
            restored.add({Hex{i.id.programId, 8}, programVersion(i.id.programId),
                          findProgram(images.flash, i.id.programId) != nullptr});
        context.show(Report().table("restored_images", "Images of the backup", std::move(restored)));
        return kExitOk;
    }
    if (int refused = context.unconfirmed(fmt::format("puts back the images and wakeup parameters of {} (taken {}) "
                                                      "into {} and restarts it",
                                                      folder.string(), backup->taken, target)))
        return refused;
    std::optional<UpdateRecord> journal =
        resumed ? resumed : beginUpdate(images.node, images.serial, "rollback", folder.string(), backup->taken, why);
    if (!journal)
        return fail("the rollback could not be recorded, so nothing was written: " + why);
    UpdateRun run{context, images, a, target, fmt::format("the rollback of {} to {}", target, folder.string())};
    DownloadFeedback feedback{ProgressDisplay::step, ProgressDisplay::progress};
    Ask ask = askOn(context);
    Expected expected;
    if (namesProgram(backup->wakeup.functionalFirmware.programId))
        expected.runs = backup->wakeup.functionalFirmware.programId;
    return writeAndCheck(
        run, *journal, expected, [](Report &) {},
        [&](std::string &failure) { return restoreBackup(a, *backup, *journal, ask, feedback, failure); },
        [](uint32_t code, const std::string &failure) { return code == kRunStopped ? failure : failureText(code); });
}

int saveBackupTo(Context &context, const std::filesystem::path &folder, const AdapterImages &images) {
    std::string why;
    auto backup = readAdapterBackup(images, why);
    if (!backup || !saveBackup(*backup, folder, why))
        return fail("the backup failed: " + why);
    Table saved{{{"program_id", "Program id"}, {"type", "Type"}, {"version", "Version"}, {"length", "Length"}}, {}};
    for (const BackupImage &i : backup->images)
        saved.add({Hex{i.id.programId, 8}, programTypeName(i.id.programId), programVersion(i.id.programId),
                   uint64_t{i.bytes.size()}});
    Record record{{"folder", "Folder", folder.string()}, {"taken", "Taken", backup->taken}};
    context.show(Report().record("backup", "Backup", std::move(record)).table("images", "Images", std::move(saved)));
    return kExitOk;
}

int updateFirmware(Context &context, const FirmwareOptions &o) {
    if (int(o.resume) + int(o.rollback) + int(!o.backup.empty()) > 1)
        return usage("--resume, --rollback and --backup go one at a time");
    if (!o.resume && !o.rollback && o.backup.empty() && o.file.empty())
        return usage("FILE is required: the image to update the adapter from");
    if ((o.resume || !o.backup.empty()) && !o.file.empty())
        return usage(std::string(o.resume ? "--resume" : "--backup DIR") + " takes no FILE");
    auto adapter = adapterArgument(context, o.adapter);
    if (!adapter)
        return kExitFailed;
    const uint32_t a = *adapter;
    useHostByteOrder();
    auto images = identify(context, a, o.adapter);
    if (!images)
        return kExitFailed;
    if (!o.backup.empty())
        return saveBackupTo(context, o.backup, *images);
    // One update of the adapter at a time, from before its journal is read
    // to the end; a dry run changes nothing and takes none.
    std::optional<UpdateLock> lock;
    if (!context.flags().dryRun && !(lock = lockAdapter(*images)))
        return kExitFailed;

    std::string why;
    auto pending = readUpdateRecord(images->node, why);
    if (!pending && !why.empty())
        return fail("the update journal of " + adapterWords(context, a) + " is refused: " + why);
    if (o.resume) {
        if (!pending)
            return fail(fmt::format("no update of {} is recorded as interrupted", adapterWords(context, a)));
        if (pending->method == "rollback")
            return runRollback(context, a, pending->source, *images, pending);
        auto bytes = readUpdateImage(*pending, why);
        auto image = bytes ? parseUpdateImage(pending->source, std::move(*bytes), why) : std::nullopt;
        if (!image)
            return fail("the interrupted update cannot be resumed: " + why);
        return runUpdate(context, o, a, *image, *images, pending);
    }
    if (pending && !context.flags().dryRun)
        return fail(fmt::format("an update of {} was interrupted (started {}): resume it first with krvadm firmware "
                                "--resume {}",
                                adapterWords(context, a), pending->started, a));
    if (o.rollback) {
        std::filesystem::path folder = o.file;
        if (folder.empty()) {
            auto newest = newestBackup(images->node, why);
            if (!newest)
                return fail(why.empty() ? "no backup of " + adapterWords(context, a) + " is kept" : why);
            folder = *newest;
        }
        return runRollback(context, a, folder, *images, std::nullopt);
    }
    // The administrator's path, never looked up under the library's file root.
    auto image = readUpdateImage(o.file, why);
    if (!image)
        return fail(why);
    return runUpdate(context, o, a, *image, *images, std::nullopt);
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
        .dryRun()
        .verbosity();
    commands
        .add<RegionOptions>("config-region", "Write a configuration region of an adapter from a raw file",
                            regionSetup, loadRegion)
        .destructive();
}

} // namespace krvadm

// krvadm firmware ADAPTER FILE: updates an adapter from an image file and
// shows what it then holds and runs. krvadm config-region ADAPTER REGION
// FILE: writes a configuration region from a raw region file.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <memory>

#include <unistd.h>

#include <fmt/format.h>

#include "command.h"
#include "failure.h"
#include "korvan/firmware.h"
#include "library.h"
#include "load_lists.h"
#include "program_fields.h"

namespace krvadm {

namespace {

constexpr int kBarWidth = 30;
constexpr int kStepWidth = 32;
constexpr int32_t kLineEvery = 10; // percent between plain progress lines
constexpr uint32_t kLargestRegionWords = 17;

struct FirmwareOptions {
    std::string adapter;
    std::string file;
};
struct RegionOptions {
    std::string adapter;
    std::string region;
    std::string file;
};

// What the download tells, on standard error: a bar redrawn in place on a
// terminal, plain lines otherwise. The library calls plain functions, so
// the display is one object for the process.
class ProgressDisplay {
  public:
    static void start() {
        terminal_ = ::isatty(STDERR_FILENO) == 1;
        drawn_ = false;
    }
    static void step(const char *text) {
        endLine();
        step_ = text ? text : "";
        nextLine_ = 0;
        if (terminal_) {
            fmt::print(stderr, "\r\033[K{}", step_);
            drawn_ = true;
        } else {
            fmt::print(stderr, "krvadm: {}\n", step_);
        }
        std::fflush(stderr);
    }
    static void progress(int32_t percent) {
        percent = std::clamp(percent, 0, 100);
        if (terminal_) {
            int filled = percent * kBarWidth / 100;
            fmt::print(stderr, "\r\033[K{:<{}} [{}{}] {:3}%", step_, kStepWidth, std::string(filled, '#'),
                       std::string(kBarWidth - filled, '.'), percent);
            drawn_ = true;
        } else if (percent >= nextLine_) {
            fmt::print(stderr, "krvadm: {}: {}%\n", step_, percent);
            nextLine_ = (percent / kLineEvery + 1) * kLineEvery;
        }
        std::fflush(stderr);
    }
    // Ends the bar's line, so that what follows starts on a line of its own.
    static void endLine() {
        if (drawn_)
            fmt::print(stderr, "\n");
        drawn_ = false;
    }

  private:
    static inline bool terminal_ = false;
    static inline bool drawn_ = false;
    // Kept because each progress call redraws the whole line, step text included.
    static inline std::string step_;
    static inline int32_t nextLine_ = 0;
};

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// "relative" or "absolute" by the file's first word; nothing when it
// cannot be read (the update then says why).
Value imageKind(const std::string &path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    uint32_t kind = file ? GetImageType(file.get()) : 0;
    if (kind == KORVAN_IMAGE_ABSOLUTE)
        return std::string("absolute");
    if (kind == KORVAN_IMAGE_RELATIVE)
        return std::string("relative");
    return {};
}

// The array reference keeps the field's size in its type, so a description without a terminator
// ends at the field's end.
std::string descriptionText(const char (&field)[KORVAN_DESCRIPTION_SIZE]) {
    return std::string(field, strnlen(field, sizeof field));
}

// The functional firmware the adapter runs: the one in its RAM load list.
Record runningFirmware(uint32_t adapter, bool &ok) {
    LoadList ram{};
    const LoadListEntry *running = nullptr;
    if (readList(adapterCalls().ReadRamLoadList, adapter, "RAM load list", ram)) {
        for (uint32_t i = 0; i < ram.count && !running; ++i)
            if (KORVAN_PROGRAM_TYPE(ram.entries[i].imageId.programId) == KORVAN_TYPE_FUNCTIONAL_FIRMWARE)
                running = &ram.entries[i];
    } else {
        ok = false;
    }
    if (!running)
        return {{"program_id", "Program id", Value{}}, {"version", "Version", Value{}},
                {"description", "Description", Value{}}};
    uint32_t id = running->imageId.programId;
    return {{"program_id", "Program id", Hex{id, 8}},
            {"version", "Version", programVersion(id)},
            {"description", "Description", descriptionText(running->description)}};
}

void firmwareSetup(CLI::App &command, FirmwareOptions &o) {
    command.add_option("ADAPTER", o.adapter, "Adapter index or name")->required();
    command.add_option("FILE", o.file, "Firmware image file, relative or absolute (AIF)")->required();
}

int updateFirmware(Context &context, const FirmwareOptions &o) {
    auto adapter = adapterArgument(context, o.adapter);
    if (!adapter)
        return kExitFailed;
    const uint32_t a = *adapter;
    useHostByteOrder();
    Value kind = imageKind(o.file);

    ProgressDisplay::start();
    uint32_t code =
        adapterCalls().UpdateLanternFirmwareWithFeedback(a, o.file.c_str(), ProgressDisplay::step, ProgressDisplay::progress);
    ProgressDisplay::endLine();
    if (code != KORVAN_DIAG_OK)
        return fail(fmt::format("updating adapter {} from {} failed: {}", o.adapter, o.file, failureText(code)));

    // The adapter runs what its wakeup parameters name once it restarts.
    if (uint64_t restarted = adapterCalls().Restart(a, 0, 0); restarted != KORVAN_DIAG_OK)
        return fail("the update succeeded, but restarting the adapter failed: " + failureText(restarted));
    uint64_t state = adapterCalls().GetAdapterState(a);
    bool ok = true;
    if (state != KORVAN_STATE_RUNNING) {
        bool failed = (state & KORVAN_ERR_KIND_MASK) != 0;
        fail("the adapter is not running after the restart: " +
             (failed ? failureText(state) : fmt::format("it stopped in state {}", state)));
        ok = false;
    }
    LoadList flash{};
    if (!readList(adapterCalls().ReadFlashLoadList, a, "flash load list", flash))
        ok = false;
    Record update{{"index", "Index", uint64_t{a}},
                  {"name", "Name", context.library().adapterName(a)},
                  {"file", "File", o.file},
                  {"image", "Image", kind},
                  {"updated", "Updated", true}};
    context.show(Report()
                     .record("update", "Update", std::move(update))
                     .table("flash_load_list", "Flash load list", listTable(flash))
                     .record("running_firmware", "Running firmware", runningFirmware(a, ok)));
    return ok ? kExitOk : kExitFailed;
}

// A region number as an administrator writes it: decimal or 0x hexadecimal.
std::optional<uint32_t> regionArgument(const std::string &text) {
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char *first = text.data() + (hex ? 2 : 0);
    const char *last = text.data() + text.size();
    uint32_t value = 0;
    auto [end, error] = std::from_chars(first, last, value, hex ? 16 : 10);
    if (error != std::errc() || end != last || first == last)
        return std::nullopt;
    return value;
}

void regionSetup(CLI::App &command, RegionOptions &o) {
    command.add_option("ADAPTER", o.adapter, "Adapter index or name")->required();
    command.add_option("REGION", o.region, "Configuration region: 0-7, 15 or 16")->required();
    command.add_option("FILE", o.file, "Raw region file; its first bytes fill the region")->required();
}

int loadRegion(Context &context, const RegionOptions &o) {
    auto region = regionArgument(o.region);
    if (!region)
        return usage("REGION " + o.region + " is not a region number");
    auto adapter = adapterArgument(context, o.adapter);
    if (!adapter)
        return kExitFailed;
    if (uint32_t code = adapterCalls().LoadConfigImage(*adapter, o.file.c_str(), *region))
        return fail(fmt::format("loading region {} of adapter {} from {} failed: {}", *region, o.adapter, o.file,
                                failureText(code)));
    std::array<uint8_t, kLargestRegionWords * 4> contents{};
    uint32_t returned = 0;
    uint64_t code = adapterCalls().DumpConfigurationData(*adapter, contents.data(), *region, kLargestRegionWords, 0, &returned);
    if (code != KORVAN_DIAG_OK)
        return fail("the region was loaded, but reading it back failed: " + failureText(code));
    Record record{{"index", "Index", uint64_t{*adapter}},
                  {"name", "Name", context.library().adapterName(*adapter)},
                  {"region", "Region", uint64_t{*region}},
                  {"file", "File", o.file},
                  {"contents", "Contents", Bytes{{contents.begin(), contents.begin() + returned}}}};
    context.show(Report().record("config_region", "Configuration region", std::move(record)));
    return kExitOk;
}

} // namespace

void addUpdateCommands(CommandSet &commands) {
    commands.add<FirmwareOptions>("firmware", "Update an adapter from a firmware image file", firmwareSetup,
                                  updateFirmware);
    commands.add<RegionOptions>("config-region", "Write a configuration region of an adapter from a raw file",
                                regionSetup, loadRegion);
}

} // namespace krvadm

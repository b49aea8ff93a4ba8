// krvadm flash ADAPTER, krvadm bootbios ADAPTER [--disable]: the images an
// adapter keeps, the ones it wakes up with, and its boot BIOS.
#include <array>

#include <fmt/format.h>

#include "access/adapter_write.h"
#include "command.h"
#include "failure.h"
#include "korvan/firmware.h"
#include "access/library.h"
#include "access/load_lists.h"
#include "print/output.h"
#include "print/program_fields.h"

namespace krvadm {

namespace {

struct FlashOptions {
    std::string adapter;
};
// Without disable the command only reads; with it the boot BIOS is cleared first and the report
// shows what is left.
struct BootBiosOptions {
    std::string adapter;
    bool disable = false;
};

Hex hex(uint32_t value) { return Hex{value, 8}; }

// The description of a listed image, nothing for one the list lacks.
Value listedDescription(const Entries &flash, uint32_t programId) {
    // The id is tested before the search, so a slot that names no program is not looked up and
    // gets an empty description.
    const LoadListEntry *e = namesProgram(programId) ? findProgram(flash, programId) : nullptr;
    return e ? Value{descriptionOf(*e)} : Value{};
}

// Gives one row to each of the four slots, including a slot that names no program, so the table
// keeps its shape. Descriptions and the in_flash column come from the flash list passed in; the
// RAM list plays no part.
Table wakeupTable(const WakeupParms &w, const Entries &flash) {
    struct Slot {
        const char *name; // JSON: functional_firmware, ..., as krvadm image info names them
        ImageId image;
    };
    const std::array slots{Slot{"functional firmware", w.functionalFirmware}, Slot{"boot BIOS", w.bootBios},
                           Slot{"HLI-1 overlay", w.hli1Overlay}, Slot{"HLI-2 overlay", w.hli2Overlay}};
    Table table{{{"slot", "Slot"},
                 {"program_id", "Program id"},
                 {"second_word", "Second word", true, true, 1},
                 {"type", "Type"},
                 {"version", "Version"},
                 {"description", "Description"},
                 {"in_flash", "In flash"}},
                {}};
    for (const Slot &s : slots) {
        uint32_t id = s.image.programId;
        // in_flash repeats the namesProgram test so that an id naming no program is reported as
        // absent, whatever the list holds.
        table.add({term(s.name), hex(id), hex(s.image.secondWord), programTypeName(id), programVersion(id),
                   listedDescription(flash, id), namesProgram(id) && findProgram(flash, id) != nullptr});
    }
    return table;
}

void adapterSetup(CLI::App &command, std::string &adapter) {
    command.add_option("ADAPTER", adapter, "Adapter index or name")->required();
}

void flashSetup(CLI::App &command, FlashOptions &o) { adapterSetup(command, o.adapter); }

int showFlash(Context &context, const FlashOptions &o) {
    auto adapter = adapterArgument(context, o.adapter);
    if (!adapter)
        return kExitFailed;
    // Set before the lists and the wakeup parameters are read, as bootBios does before its own
    // calls.
    useHostByteOrder();
    Entries flash, ram;
    // The RAM list is not read once the flash list has failed. The report needs both lists and the
    // wakeup parameters, so no part of it is shown when one is lacking.
    if (!readList(ListKind::Flash, *adapter, flash) || !readList(ListKind::Ram, *adapter, ram))
        return kExitFailed;
    WakeupParms wakeup{};
    if (uint32_t code = adapterCalls().ReadWakeupParms(*adapter, &wakeup))
        return fail("reading the wakeup parameters failed: " + failureText(code));
    context.show(Report()
                     .table("flash_load_list", "Flash load list", listTable(flash))
                     .table("ram_load_list", "RAM load list", listTable(ram))
                     .table("wakeup_parameters", "Wakeup parameters", wakeupTable(wakeup, flash)));
    return kExitOk;
}

void bootBiosSetup(CLI::App &command, BootBiosOptions &o) {
    adapterSetup(command, o.adapter);
    command.add_flag("--disable", o.disable, "Clear the boot BIOS from the wakeup parameters first");
}

// Two results have names of their own; whatever else the library returns is shown as none.
Term bootBiosState(int32_t result) {
    switch (result) {
    case KORVAN_BOOT_BIOS_ENABLED:
        return term("enabled");
    case KORVAN_BOOT_BIOS_DISABLED:
        return term("disabled");
    default:
        return term("none");
    }
}

int bootBios(Context &context, const BootBiosOptions &o) {
    auto adapter = adapterArgument(context, o.adapter);
    if (!adapter)
        return kExitFailed;
    useHostByteOrder();
    if (o.disable) {
        // One phrase serves both the question and the description of the write, so the two name
        // the same change.
        std::string what = "the boot BIOS in the wakeup parameters of " + adapterWords(context, *adapter);
        if (int refused = context.unconfirmed("clears " + what))
            return refused;
        uint32_t code = 0;
        {
            // The write's scope holds the one call that changes the adapter and closes before the
            // code is looked at, so a failure is reported after the write has ended.
            AdapterWrite write("the clearing of " + what);
            code = adapterCalls().DisableBootBios(*adapter);
        }
        if (code)
            return fail("disabling the boot BIOS failed: " + failureText(code));
    }
    BootBiosReport report{};
    // Asked after the clearing, so that with --disable the report shows the state the adapter has
    // now, not the one before.
    int32_t result = adapterCalls().IsBootBiosEnabled(*adapter, &report);
    Entries flash;
    // The list is needed for the descriptions. If it cannot be read the command fails here without
    // a report, but a clearing made above stays made.
    if (!readList(ListKind::Flash, *adapter, flash))
        return kExitFailed;
    Record summary{{"index", "Index", uint64_t{*adapter}},
                   {"name", "Name", context.library().adapterName(*adapter)},
                   {"boot_bios", "Boot BIOS", bootBiosState(result)},
                   {"enabled_count", "Enabled images", uint64_t{report.enabledCount}},
                   {"disabled_count", "Disabled images", uint64_t{report.disabledCount}}};
    Table images{{{"program_id", "Program id"},
                  {"second_word", "Second word", true, true, 1},
                  {"type", "Type"},
                  {"version", "Version"},
                  {"description", "Description"},
                  {"enabled", "Enabled"}},
                 {}};
    // Enabled and disabled images share one array, so 2 enabled and 1 disabled give three rows,
    // told apart by each entry's own flag. The second test keeps the index below
    // KORVAN_LOAD_LIST_CAPACITY whatever the two counts add up to.
    for (uint32_t i = 0; i < report.enabledCount + report.disabledCount && i < KORVAN_LOAD_LIST_CAPACITY; ++i) {
        const BootBiosEntry &e = report.entries[i];
        uint32_t id = e.imageId.programId;
        images.add({hex(id), hex(e.imageId.secondWord), programTypeName(id), programVersion(id),
                    listedDescription(flash, id), e.enabled == 1});
    }
    context.show(Report()
                     .record("boot_bios", "Boot BIOS", std::move(summary))
                     .table("boot_bios_images", "Boot BIOS images", std::move(images)));
    return kExitOk;
}

} // namespace

// bootbios is marked destructive as a whole although it can be run just to read; the handler asks
// for confirmation within its --disable branch.
void addFirmwareCommands(CommandSet &commands) {
    commands.add<FlashOptions>("flash", "Show the flash and RAM load lists and the wakeup parameters of an adapter",
                               flashSetup, showFlash);
    // Only --disable changes the adapter; the question is asked then.
    commands
        .add<BootBiosOptions>("bootbios", "Show (or disable) the boot BIOS images of an adapter", bootBiosSetup,
                              bootBios)
        .destructive();
}

} // namespace krvadm

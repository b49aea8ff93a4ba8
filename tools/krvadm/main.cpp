// krvadm: list and manage the adapters the vendor library serves.
#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "command.h"
#include "library.h"

namespace krvadm {

namespace {

// The areas of the tool; each adds its commands to the table.
constexpr void (*kCommandAreas[])(CommandSet &) = {
    addAdapterCommands,
    addPortCommands,
    addBindingCommands,
    addEventCommands,
#if KORVAN_WITH_SIMULATOR
    addSimulatorCommands,
#endif
    addDiagCommands,
    addFirmwareCommands,
    addImageCommands,
    addUpdateCommands,
    addTargetCommands,
    addScsiCommands,
};

// The commands that may ask through the common library (--via-hbaapi): those
// that only read what the common library passes on.
constexpr std::string_view kThroughCommonLibrary[] = {"list"};

bool asksThroughCommonLibrary(const CLI::App &app) {
    for (const CLI::App *command : app.get_subcommands())
        if (std::find(std::begin(kThroughCommonLibrary), std::end(kThroughCommonLibrary), command->get_name()) ==
            std::end(kThroughCommonLibrary))
            return false;
    return true;
}

} // namespace

Library &Context::library() {
    if (!library_)
        library_ = throughCommonLibrary_ ? Library::throughCommonLibrary() : std::make_unique<Library>();
    return *library_;
}

int fail(const std::string &message) {
    fmt::print(stderr, "krvadm: {}\n", message);
    return kExitFailed;
}

} // namespace krvadm

int main(int argc, char **argv) {
    using namespace krvadm;
    CLI::App app{"krvadm: list and manage Korvan Fibre Channel adapters", "krvadm"};
    app.require_subcommand(1);
    app.set_version_flag("--version", KRVADM_VERSION);
    bool json = false;
    app.add_flag("--json", json, "Print results as JSON");
    bool viaCommonLibrary = false;
    app.add_flag("--via-hbaapi", viaCommonLibrary,
                 fmt::format("Ask through the common HBA API library (libHBAAPI.so.2), as applications do, instead "
                             "of the vendor library; for: {}",
                             fmt::join(kThroughCommonLibrary, ", ")));
    CommandSet commands(app);
    for (auto area : kCommandAreas)
        area(commands);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        int code = app.exit(e);
        return code == 0 ? kExitOk : kExitUsage;
    }
    if (viaCommonLibrary && !asksThroughCommonLibrary(app)) {
        fmt::print(stderr, "krvadm: --via-hbaapi works with: {}\n", fmt::join(kThroughCommonLibrary, ", "));
        return kExitUsage;
    }
    try {
        Context context(json ? Format::Json : Format::Human);
        if (viaCommonLibrary)
            context.askThroughCommonLibrary();
        return commands.run(context);
    } catch (const std::exception &e) {
        return fail(e.what());
    }
}

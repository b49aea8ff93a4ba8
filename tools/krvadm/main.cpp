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
// that call only the entry points the common library passes on
// (common_library.cpp imports them).
constexpr std::string_view kThroughCommonLibrary[] = {"list", "ports", "targets"};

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

const char *const kExitCodesHelp = "Exit status:\n"
                                   "  0  the command did what was asked\n"
                                   "  1  an operation failed, or what the command line names does not exist;\n"
                                   "     standard error says which and why\n"
                                   "  2  the command line was wrong: an unknown command or option, a missing\n"
                                   "     or malformed value\n"
                                   "Results go to standard output, diagnostics to standard error.";

int fail(const std::string &message) {
    fmt::print(stderr, "krvadm: {}\n", message);
    return kExitFailed;
}

int usage(const std::string &message) {
    fail(message);
    return kExitUsage;
}

namespace {

// CLI11's refusals of the command line, marked as krvadm's like the others,
// with the help of the command that was being read.
std::string refusal(const CLI::App *app, const CLI::Error &e) {
    std::string words = app->get_name();
    for (const CLI::App *command = app; !command->get_subcommands().empty();) {
        command = command->get_subcommands().front();
        words += " " + command->get_name();
    }
    return fmt::format("krvadm: {}\nRun {} --help for more information.\n", e.what(), words);
}

} // namespace

} // namespace krvadm

int main(int argc, char **argv) {
    using namespace krvadm;
    CLI::App app{"krvadm: list and manage Korvan Fibre Channel adapters", "krvadm"};
    app.require_subcommand(1);
    app.set_version_flag("--version", KRVADM_VERSION);
    app.footer(kExitCodesHelp);
    app.failure_message(refusal);
    bool json = false;
    app.add_flag("--json", json, "Print results as JSON");
    bool viaCommonLibrary = false;
    app.add_flag("--via-hbaapi", viaCommonLibrary,
                 fmt::format("Ask through the common HBA API library (libHBAAPI.so.2), as applications do, instead "
                             "of the vendor library (adapter indices are then the common library's); for: {}",
                             fmt::join(kThroughCommonLibrary, ", ")));
    CommandSet commands(app);
    for (auto area : kCommandAreas)
        area(commands);
    if (completion::isRequest(argc, argv))
        return completion::answer(app, argc, argv, completionValues());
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

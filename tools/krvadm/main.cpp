// krvadm: list and manage the adapters the vendor library serves.
#include <fmt/format.h>

#include "command.h"
#include "library.h"

namespace krvadm {

namespace {

// The areas of the tool; each adds its commands to the table.
constexpr void (*kCommandAreas[])(CommandSet &) = {
    addAdapterCommands,
    addBindingCommands,
};

} // namespace

Library &Context::library() {
    if (!library_)
        library_ = std::make_unique<Library>();
    return *library_;
}

int fail(const std::string &message) {
    fmt::print(stderr, "krvadm: {}\n", message);
    return kExitFailed;
}

} // namespace krvadm

int main(int argc, char **argv) {
    using namespace krvadm;
    CLI::App app{"krvadm: list and manage Korvan Fibre Channel adapters"};
    app.require_subcommand(1);
    bool json = false;
    app.add_flag("--json", json, "Print results as JSON");
    CommandSet commands(app);
    for (auto area : kCommandAreas)
        area(commands);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        int code = app.exit(e);
        return code == 0 ? kExitOk : kExitUsage;
    }
    try {
        Context context(json ? Format::Json : Format::Human);
        return commands.run(context);
    } catch (const std::exception &e) {
        return fail(e.what());
    }
}

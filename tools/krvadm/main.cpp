// krvadm: list and manage the adapters the vendor library serves.
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string_view>

#include <fmt/format.h>

#include "command.h"
#include "access/library.h"
#include "print/output.h"
#include "print/table_layout.h"
#include "suggestion.h"
#include "version.h"

namespace krvadm {

namespace {

// The areas of the tool; each adds its commands to the table.
constexpr void (*kCommandAreas[])(CommandSet &) = {
    addAdapterCommands,
    addPortCommands,
    addStatisticsCommands,
    addBindingCommands,
    addEventCommands,
    addEventBufferCommands,
#if KORVAN_WITH_SIMULATOR
    addSimulatorCommands,
#endif
    addDiagCommands,
    addFirmwareCommands,
    addImageCommands,
    addUpdateCommands,
    addTargetCommands,
    addScsiCommands,
    addLunCommands,
    addMetricsCommands,
    addSupportCommands,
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

constexpr const char *kFormatNormal = "normal";
constexpr const char *kFormatJson = "json";

// The command a command line chose, as deep as it went ("sim link").
const CLI::App *chosenCommand(const CLI::App *app) {
    while (!app->get_subcommands().empty())
        app = app->get_subcommands().front();
    return app;
}

std::string commandWords(const CLI::App *command) {
    std::string words = command->get_name();
    for (const CLI::App *parent = command->get_parent(); parent; parent = parent->get_parent())
        words = parent->get_name() + " " + words;
    return words;
}

std::vector<std::string> subcommandNames(const CLI::App *app) {
    std::vector<std::string> names;
    for (const CLI::App *sub : app->get_subcommands([](const CLI::App *) { return true; }))
        names.push_back(sub->get_name());
    return names;
}

// The options a command takes, its own and those of the commands above it.
std::vector<std::string> optionNames(const CLI::App *command) {
    std::vector<std::string> names;
    for (; command; command = command->get_parent())
        for (const CLI::Option *option : command->get_options()) {
            for (const auto &name : option->get_lnames())
                names.push_back("--" + name);
            for (const auto &name : option->get_snames())
                names.push_back("-" + name);
        }
    return names;
}

std::string didYouMean(const std::string &word, const std::vector<std::string> &candidates) {
    auto nearest = completion::nearestWord(word, candidates);
    return nearest ? fmt::format(", did you mean \"{}\"?", *nearest) : "";
}

// What is wrong with a word the command line has no place for: an option of
// the command given before its name, an unknown option or command, with the
// nearest one that exists.
std::string unknownWord(const CLI::App *command, const std::string &word) {
    if (word.size() > 1 && word[0] == '-') {
        auto options = optionNames(command);
        if (std::find(options.begin(), options.end(), word) != options.end())
            return fmt::format("option \"{}\" of {} goes after the command's name: {} {} ...", word,
                               commandWords(command), commandWords(command), word);
        return fmt::format("unknown option \"{}\" for {}{}", word, commandWords(command), didYouMean(word, options));
    }
    if (!subcommandNames(command).empty())
        return fmt::format("unknown command \"{}\"{}", word, didYouMean(word, subcommandNames(command)));
    return fmt::format("{} takes no argument \"{}\"", commandWords(command), word);
}

// The first word of the command line that nothing took.
std::optional<std::string> firstLeftOver(const CLI::App *app) {
    for (const CLI::App *command = chosenCommand(app); command; command = command->get_parent())
        if (auto left = command->remaining(); !left.empty())
            return left.front();
    return std::nullopt;
}

// CLI11's refusals of the command line, marked as krvadm's like the others,
// with the help of the command that was being read.
std::string refusal(const CLI::App *app, const CLI::Error &e) {
    const CLI::App *command = chosenCommand(app);
    std::string message = e.what();
    bool leftOver = dynamic_cast<const CLI::ExtrasError *>(&e) || dynamic_cast<const CLI::RequiredError *>(&e);
    if (auto word = leftOver ? firstLeftOver(app) : std::nullopt)
        message = unknownWord(command, *word);
    return fmt::format("krvadm: {}\nRun {} --help for more information.\n", terminalSafe(message),
                       commandWords(command));
}

// krvadm help [COMMAND...]: the help of krvadm or of the command named.
int showHelp(const CLI::App &app, const std::vector<std::string> &words) {
    const CLI::App *command = &app;
    for (const auto &word : words) {
        auto names = subcommandNames(command);
        if (std::find(names.begin(), names.end(), word) == names.end())
            return usage(unknownWord(command, word));
        command = command->get_subcommand(word);
    }
    writeResults(command->get_formatter()->make_help(command, commandWords(command), CLI::AppFormatMode::Normal));
    return kExitOk;
}

// krvadm -V: the versions, for people or as JSON.
int showVersionsIn(Format format) {
    if (format == Format::Json)
        print(versionReport(), format);
    else
        writeResults(versionText() + "\n");
    return kExitOk;
}

// krvadm alone: a command is missing. The commands it has, on standard
// error as a refusal of the command line is.
int showCommands(const CLI::App &app) {
    writeDiagnostics("krvadm: give a command\n\n" +
                     app.get_formatter()->make_help(&app, "krvadm", CLI::AppFormatMode::Normal));
    return kExitUsage;
}

} // namespace

int runCommandLine(Context &context, const std::vector<std::string> &args) {
    CLI::App app{"krvadm", "krvadm"};
    app.require_subcommand(1);
    CommandSet commands(app);
    for (auto area : kCommandAreas)
        area(commands);
    app.failure_message(refusal);
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError &e) {
        return usage(e.what());
    }
    return commands.run(context);
}

const char *const kExitCodesHelp = "Exit status:\n"
                                   "  0  the command did what was asked\n"
                                   "  1  an operation failed, or what the command line names does not exist;\n"
                                   "     standard error says which and why\n"
                                   "  2  the command line was wrong: an unknown command or option, a missing\n"
                                   "     or malformed value\n"
                                   "Results go to standard output, diagnostics to standard error.";

} // namespace krvadm

int main(int argc, char **argv) {
    using namespace krvadm;
    secureStandardStreams();
    CLI::App app{"krvadm: list and manage Korvan Fibre Channel adapters. Run krvadm help COMMAND (or krvadm "
                 "COMMAND --help) for the options of a command.",
                 "krvadm"};
    // A command, unless only the versions are asked for: krvadm alone
    // shows the commands.
    app.require_subcommand(0, 1);
    bool showVersions = false;
    app.add_flag("-V,--version", showVersions,
                 "Show the versions of krvadm and of the libraries it runs with, and whether /etc/hba.conf "
                 "lists the library (as JSON with --json)");
    bool json = false;
    app.add_flag("--json", json, "Print results as JSON (the same as -o json)");
    std::string outputFormat = kFormatNormal;
    app.add_option("-o,--output-format", outputFormat, "Output format: normal or json")
        ->check(CLI::IsMember({kFormatNormal, kFormatJson}));
    bool viaCommonLibrary = false;
    app.add_flag("--via-hbaapi", viaCommonLibrary,
                 fmt::format("Ask through the common HBA API library (libHBAAPI.so.2), as applications do, instead "
                             "of the vendor library (adapter indices are then the common library's); for: {}",
                             fmt::join(kThroughCommonLibrary, ", ")));
    bool wide = false;
    app.add_flag("-w,--wide", wide,
                 "Show every column of a table, WWNs in full (by default a table fits 100 columns)");
    bool trace = false;
    app.add_flag("--trace", trace,
                 "Print every call into the library on standard error: its arguments, its status and the time it "
                 "took");
    CommandSet commands(app);
    for (auto area : kCommandAreas)
        area(commands);
    if (completion::isRequest(argc, argv))
        return completion::answer(app, argc, argv, completionValues());
    std::vector<std::string> helpWords;
    CLI::App *help = app.add_subcommand("help", "Show the help of krvadm or of a command")->group("");
    help->add_option("COMMAND", helpWords, "The command");
    // Set after the commands, which would take it over: the main help only.
    app.footer(kExitCodesHelp);
    app.failure_message(refusal);
    int code = kExitOk;
    try {
        app.parse(argc, argv);
        Format format = json || outputFormat == kFormatJson ? Format::Json : Format::Human;
        if (json && outputFormat == kFormatNormal && app.count("--output-format"))
            code = usage("--json and -o normal ask for two output formats; give one");
        else if (showVersions)
            code = showVersionsIn(format);
        else if (app.get_subcommands().empty())
            code = showCommands(app);
        else if (help->parsed())
            code = showHelp(app, helpWords);
        else if (viaCommonLibrary && !asksThroughCommonLibrary(app))
            code = usage(fmt::format("--via-hbaapi works with: {}", fmt::join(kThroughCommonLibrary, ", ")));
        else {
            if (trace)
                Library::traceEveryCall();
            setTableLayout({wide, ::isatty(STDOUT_FILENO) == 1});
            Context context(format);
            if (viaCommonLibrary)
                context.askThroughCommonLibrary();
            code = commands.run(context);
        }
    } catch (const CLI::ParseError &e) {
        // Help and version go to standard output, refusals to standard error.
        std::ostringstream out, err;
        code = app.exit(e, out, err) == 0 ? kExitOk : kExitUsage;
        writeResults(out.str());
        writeDiagnostics(err.str());
    } catch (const std::exception &e) {
        code = fail(e.what());
    }
    if (!flushResults()) {
        endIfReaderGone();
        diagnostic("cannot write the results to standard output: " + resultsFailure());
        return code == kExitOk ? kExitFailed : code;
    }
    return code;
}

// The command table: each command has its options struct, a setup that
// declares those options, and one handler.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "completion.h"
#include "print/report.h"

namespace krvadm {

class Library;

// What the table marks a command with; the marks add their options to the
// command, and the handler reads them from the context.
struct CommandFlags {
    bool yes = false;     // -y, --yes: a destructive command goes ahead without asking
    bool dryRun = false;  // --dry-run: show what would change, change nothing
    bool verbose = false; // -v, --verbose: say more of what was done
    bool quiet = false;   // -q, --quiet: no progress and no notes, failures only
};

// What every handler gets: the output format, the command's flags and,
// opened on demand, the vendor library.
class Context {
  public:
    explicit Context(Format format);
    ~Context();
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;
    Format format() const { return format_; }
    void setFormat(Format format) { format_ = format; }
    const CommandFlags &flags() const { return flags_; }
    void setFlags(const CommandFlags &flags) { flags_ = flags; }
    Library &library();
    // Ask through the common library instead (--via-hbaapi).
    void askThroughCommonLibrary() { throughCommonLibrary_ = true; }
    // Prints the report in the chosen format.
    void show(const Report &report) const { print(report, format_); }
    // Prints one record as a line of its own, at once; false when it could
    // not be written (the reader went away).
    bool showLine(const Record &record) const { return printLine(record, format_); }

    // Before a destructive command changes anything: 0 when it may go on
    // (--yes, --dry-run, or "y" answered on the terminal); otherwise the
    // exit status, the refusal printed: 1 when the answer was no, 2 when
    // there is no terminal to ask on and no --yes. `change` says what will
    // change on which adapter ("writes configuration region 4 of adapter 0
    // (Korvan-KV4100-1) from FILE").
    int unconfirmed(const std::string &change) const;
    // A note on standard error ("krvadm: ..."), left out with --quiet.
    void note(const std::string &text) const;
    // A note that only --verbose shows.
    void detail(const std::string &text) const;

  private:
    Format format_;
    CommandFlags flags_;
    bool throughCommonLibrary_ = false;
    std::unique_ptr<Library> library_;
};

// Runs the command line `args` ("show", "3") with `context` and its
// library as they are: what krvadm support runs for each listing in a
// process forked from its own.
int runCommandLine(Context &context, const std::vector<std::string> &args);

// Exit codes, as `krvadm --help` lists them (kExitCodesHelp).
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1; // an operation failed, or what the command line names does not exist
constexpr int kExitUsage = 2;  // the command line was wrong: unknown command or option, missing or malformed value
extern const char *const kExitCodesHelp;

// Prints "krvadm: message" on standard error (control characters escaped);
// returns kExitFailed.
int fail(const std::string &message);
// The same for a value of the command line that cannot be right; returns
// kExitUsage.
int usage(const std::string &message);

// One command of the table as it is added: its marks add options and
// behaviour that every command so marked shares.
class Command {
  public:
    Command(CLI::App *app, std::shared_ptr<CommandFlags> flags) : app_(app), flags_(std::move(flags)) {}
    // It changes an adapter (or every binding of one): -y/--yes, and the
    // handler asks Context::unconfirmed before the change.
    Command &destructive();
    // --dry-run: the handler shows what would change and changes nothing
    // (the binding edits: the diff of the driver configuration).
    Command &dryRun();
    // -v/--verbose and -q/--quiet, for a command that has notes or progress
    // to show or leave out.
    Command &verbosity();
    CLI::App *app() const { return app_; }

  private:
    CLI::App *app_;
    std::shared_ptr<CommandFlags> flags_;
};

class CommandSet {
  public:
    explicit CommandSet(CLI::App &app) : app_(app), chosen_(std::make_shared<Handler>()) {}

    template <typename Options>
    Command add(const char *name, const char *help, void (*setup)(CLI::App &, Options &),
                int (*handler)(Context &, const Options &)) {
        auto options = std::make_shared<Options>();
        auto flags = std::make_shared<CommandFlags>();
        CLI::App *sub = app_.add_subcommand(name, help);
        sub->fallthrough(); // global options such as --json may follow the command
        setup(*sub, *options);
        sub->callback([chosen = chosen_, options, flags, handler] {
            *chosen = [options, flags, handler](Context &c) {
                c.setFlags(*flags);
                return handler(c, *options);
            };
        });
        return Command(sub, flags);
    }

    // A group of commands under one name ("sim link ...").
    CommandSet group(const char *name, const char *help) {
        CLI::App *sub = app_.add_subcommand(name, help);
        sub->fallthrough();
        sub->require_subcommand(1);
        return CommandSet(*sub, chosen_);
    }

    // Runs the command the command line chose.
    int run(Context &context) const { return *chosen_ ? (*chosen_)(context) : kExitUsage; }

  private:
    using Handler = std::function<int(Context &)>;
    CommandSet(CLI::App &app, std::shared_ptr<Handler> chosen) : app_(app), chosen_(std::move(chosen)) {}

    CLI::App &app_;
    std::shared_ptr<Handler> chosen_;
};

// The number of adapters, for a command that goes through every one of
// them; nothing when the adapter access library refused the world or state
// it was to serve (it said why on standard error), and the command fails.
std::optional<uint32_t> everyAdapter(Context &context);
// Resolves an ADAPTER argument (index or name); prints the failure.
std::optional<uint32_t> adapterArgument(Context &context, const std::string &given);
// "adapter 0 (Korvan-KV4100-1)", for what a command does or did to it.
std::string adapterWords(Context &context, uint32_t adapter);

// What the arguments take, for shell completion (completion.cpp).
completion::ValueTable completionValues();

// Each area of the tool adds its commands; the table of areas is in main.cpp.
void addAdapterCommands(CommandSet &commands);
void addPortCommands(CommandSet &commands);
void addBindingCommands(CommandSet &commands);
void addEventCommands(CommandSet &commands);
void addSimulatorCommands(CommandSet &commands);
// Add "tree", and "state" and "reset", to the simulator's group.
void addSimulatorTreeCommand(CommandSet &sim);
void addSimulatorStateCommands(CommandSet &sim);
void addDiagCommands(CommandSet &commands);
void addFirmwareCommands(CommandSet &commands);
void addImageCommands(CommandSet &commands);
void addUpdateCommands(CommandSet &commands);
void addTargetCommands(CommandSet &commands);
void addScsiCommands(CommandSet &commands);
void addLunCommands(CommandSet &commands);
void addEventBufferCommands(CommandSet &commands);
void addStatisticsCommands(CommandSet &commands);
void addMetricsCommands(CommandSet &commands);
void addSupportCommands(CommandSet &commands);

} // namespace krvadm

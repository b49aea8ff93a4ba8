// The command table: each command has its options struct, a setup that
// declares those options, and one handler.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "report.h"

namespace krvadm {

class Library;

// What every handler gets: the output format and, opened on demand, the
// vendor library.
class Context {
  public:
    explicit Context(Format format) : format_(format) {}
    Format format() const { return format_; }
    Library &library();
    // Ask through the common library instead (--via-hbaapi).
    void askThroughCommonLibrary() { throughCommonLibrary_ = true; }
    // Prints the report in the chosen format.
    void show(const Report &report) const { print(report, format_); }
    // Prints one record as a line of its own, at once.
    void showLine(const Record &record) const { printLine(record, format_); }

  private:
    Format format_;
    bool throughCommonLibrary_ = false;
    std::unique_ptr<Library> library_;
};

// Exit codes, as `krvadm --help` lists them (kExitCodesHelp).
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1; // an operation failed, or what the command line names does not exist
constexpr int kExitUsage = 2;  // the command line was wrong: unknown command or option, missing or malformed value
extern const char *const kExitCodesHelp;

// Prints "krvadm: message" on standard error; returns kExitFailed.
int fail(const std::string &message);
// The same for a value of the command line that cannot be right; returns
// kExitUsage.
int usage(const std::string &message);

class CommandSet {
  public:
    explicit CommandSet(CLI::App &app) : app_(app), chosen_(std::make_shared<Handler>()) {}

    template <typename Options>
    CLI::App *add(const char *name, const char *help, void (*setup)(CLI::App &, Options &),
                  int (*handler)(Context &, const Options &)) {
        auto options = std::make_shared<Options>();
        CLI::App *sub = app_.add_subcommand(name, help);
        sub->fallthrough(); // global options such as --json may follow the command
        setup(*sub, *options);
        sub->callback([chosen = chosen_, options, handler] {
            *chosen = [options, handler](Context &c) { return handler(c, *options); };
        });
        return sub;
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

// Resolves an ADAPTER argument (index or name); prints the failure.
std::optional<uint32_t> adapterArgument(Context &context, const std::string &given);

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

} // namespace krvadm

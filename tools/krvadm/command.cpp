// The marks of the command table and what every handler's context offers.
#include "command.h"

#include "access/library.h"
#include "print/output.h"

namespace krvadm {

Command &Command::destructive() {
    // The flag is bound to the CommandFlags that the command's callback also holds, so a mark
    // chained after CommandSet::add still reaches the handler: the struct is copied into the
    // context only when the chosen command runs.
    app_->add_flag("-y,--yes", flags_->yes, "Go ahead without asking (needed where standard input is no terminal)");
    return *this;
}

Command &Command::dryRun() {
    app_->add_flag("--dry-run", flags_->dryRun, "Show what would change, and change nothing");
    return *this;
}

Command &Command::verbosity() {
    auto *verbose = app_->add_flag("-v,--verbose", flags_->verbose, "Say more of what is done");
    auto *quiet = app_->add_flag("-q,--quiet", flags_->quiet, "No progress and no notes; failures only");
    verbose->excludes(quiet);
    return *this;
}

Context::Context(Format format) : format_(format) {}

Context::~Context() = default;

Library &Context::library() {
    // The choice between the two libraries is read once, at the first call.
    // askThroughCommonLibrary has no effect after that, since the library made here is kept for
    // the life of the context.
    if (!library_)
        library_ = throughCommonLibrary_ ? Library::throughCommonLibrary() : std::make_unique<Library>();
    return *library_;
}

void Context::note(const std::string &text) const {
    if (!flags_.quiet)
        diagnostic(text);
}

void Context::detail(const std::string &text) const {
    if (flags_.verbose)
        diagnostic(text);
}

int fail(const std::string &message) {
    diagnostic(message);
    return kExitFailed;
}

int usage(const std::string &message) {
    diagnostic(message);
    return kExitUsage;
}

} // namespace krvadm

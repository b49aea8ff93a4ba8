// korvan-hbaconf: registers a vendor library with the common HBA API library
// by its line in /etc/hba.conf, and removes the line again.
//   korvan-hbaconf add NAME PATH [--force] [--file FILE]
//   korvan-hbaconf remove NAME [--file FILE]
//   korvan-hbaconf list [--file FILE]
// Exit status: 0 done (also when nothing had to change), 1 refused or failed
// (the file is as it was), 2 wrong command line.
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "completion.h"
#include "hba_conf.h"
#include "replace_file.h"
#include "shared_object.h"
#include "suggestion.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr const char *kDefaultFile = "/etc/hba.conf";

void say(std::FILE *to, const std::string &text) { std::fprintf(to, "korvan-hbaconf: %s\n", text.c_str()); }

// Prints the heading and then one indented line per reason, and returns the exit status so that
// callers can end with "return refuse(...)".
int refuse(const std::string &file, const std::vector<std::string> &why) {
    say(stderr, file + " is left unchanged:");
    for (const auto &reason : why)
        std::fprintf(stderr, "  %s\n", reason.c_str());
    return kExitFailed;
}

// The texts for Unchanged and Absent end in a colon because editFile puts the library name right
// behind them.
const char *outcomeText(hbaconf::Outcome outcome) {
    switch (outcome) {
    case hbaconf::Outcome::Added: return "added";
    case hbaconf::Outcome::Updated: return "updated";
    case hbaconf::Outcome::Unchanged: return "already registered, unchanged:";
    case hbaconf::Outcome::Removed: return "removed";
    case hbaconf::Outcome::Absent: return "not registered, unchanged:";
    }
    // Reached by a value that no case lists. As the switch has no default, a compiler with switch
    // warnings on can point out an enumerator that has no text.
    return "";
}

// Reads the file, edits it, and writes it back when the edit changed it.
template <typename EditFn>
int editFile(const std::string &file, const std::string &what, bool createMissing, EditFn edit) {
    // The same state goes from readFile to replaceFile, which compares it with the file on disk
    // before replacing it, so it must not be read afresh in between.
    hbaconf::FileState state;
    if (auto error = hbaconf::readFile(file, state))
        return refuse(file, {*error});
    // Removing from a missing file counts as done. With createMissing set, the missing file is
    // edited as empty text instead.
    if (!state.text && !createMissing) {
        say(stdout, std::string(outcomeText(hbaconf::Outcome::Absent)) + " " + what + " (" + file + " does not exist)");
        return kExitOk;
    }
    // The view passed to edit points into a temporary string that ends with this statement, so the
    // result must own its text.
    hbaconf::Edit result = edit(state.text.value_or(""));
    if (!result.refusal.empty())
        return refuse(file, result.refusal);
    // For these two outcomes nothing is written, so the file keeps its inode and modification
    // time.
    bool changed = result.outcome != hbaconf::Outcome::Unchanged && result.outcome != hbaconf::Outcome::Absent;
    if (changed) {
        if (auto error = hbaconf::replaceFile(state, result.text))
            return refuse(file, {*error});
    }
    say(stdout, std::string(outcomeText(result.outcome)) + " " + what + " in " + file);
    return kExitOk;
}

// korvan-hbaconf list: NAME and PATH of each library the file names, as the
// common library reads them, one a line; what it would misread on
// standard error.
int listEntries(const std::string &file) {
    hbaconf::FileState state;
    if (auto error = hbaconf::readFile(file, state)) {
        say(stderr, *error);
        return kExitFailed;
    }
    if (!state.text)
        return kExitOk;
    hbaconf::Conf conf = hbaconf::parse(*state.text);
    for (const auto &line : conf.lines)
        if (line.entry)
            std::printf("%s\t%s\n", line.entry->name.c_str(), line.entry->path.c_str());
    for (const auto &problem : hbaconf::describe(conf.problems))
        say(stderr, file + ": " + problem);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kExitOk : kExitFailed;
}

// A word the command line has no place for: a command that does not exist
// is named with the nearest one that does, as krvadm names it.
int refuseCommandLine(const CLI::App &app, const CLI::ParseError &e) {
    std::vector<std::string> left = app.remaining();
    if (!dynamic_cast<const CLI::ExtrasError *>(&e) && !dynamic_cast<const CLI::RequiredError *>(&e))
        left.clear();
    if (app.get_subcommands().empty() && !left.empty() && !left.front().starts_with('-')) {
        std::vector<std::string> names;
        for (const CLI::App *command : app.get_subcommands([](const CLI::App *) { return true; }))
            names.push_back(command->get_name());
        auto nearest = completion::nearestWord(left.front(), names);
        say(stderr, "unknown command \"" + left.front() + "\"" +
                        (nearest ? ", did you mean \"" + *nearest + "\"?" : std::string()));
        std::fprintf(stderr, "Run korvan-hbaconf --help for more information.\n");
        return kExitUsage;
    }
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
}

// For shell completion: the names the file (--file, or the default) has lines for.
completion::ValueTable completionValues() {
    // Failures yield an empty list without a message, since this runs while the user is still
    // typing. Lines that hold no entry are skipped, and a name that stands on two lines is listed
    // twice.
    auto registered = [](const completion::Typed &typed) {
        std::string file = typed.value("--file");
        hbaconf::FileState state;
        std::vector<std::string> names;
        if (hbaconf::readFile(file.empty() ? kDefaultFile : file, state) || !state.text)
            return names;
        for (const auto &line : hbaconf::parse(*state.text).lines)
            if (line.entry)
                names.push_back(line.entry->name);
        return names;
    };
    return {
        {"NAME", {completion::Kind::Words, registered}},
        {"PATH", {completion::Kind::Files, {}}},
        {"--file", {completion::Kind::Files, {}}},
    };
}

} // namespace

int main(int argc, char **argv) {
    CLI::App app{"Registers a vendor library with the common HBA API library (libHBAAPI), which loads the "
                 "libraries named in /etc/hba.conf; comments, order and the lines of other libraries stay as they are",
                 "korvan-hbaconf"};
    app.require_subcommand(1);
    app.set_version_flag("-V,--version", std::string("korvan-hbaconf ") + KORVAN_HBACONF_VERSION);
    std::string file = kDefaultFile;
    app.add_option("--file", file, "The file to edit")->capture_default_str();
    hbaconf::Entry entry;

    CLI::App *add = app.add_subcommand("add", "Name the library on exactly one line: appended when the name is new, "
                                              "its path set in place when the name is there");
    add->fallthrough();
    add->add_option("NAME", entry.name, "Library name, e.g. com.korvan.hbaapi")->required();
    add->add_option("PATH", entry.path, "Absolute path of the library")->required();
    bool force = false;
    add->add_flag("--force", force,
                  "Name PATH even if it is no shared object of this system's architecture (one not installed yet)");

    CLI::App *remove = app.add_subcommand("remove", "Remove every line of the library name");
    remove->fallthrough();
    remove->add_option("NAME", entry.name, "Library name")->required();

    CLI::App *list = app.add_subcommand("list", "Show the libraries the file names, NAME and PATH a line, as the "
                                                "common library reads them");
    list->fallthrough();
    if (completion::isRequest(argc, argv))
        return completion::answer(app, argc, argv, completionValues());

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return refuseCommandLine(app, e);
    }
    if (list->parsed())
        return listEntries(file);
    if (add->parsed()) {
        if (auto invalid = hbaconf::invalidEntry(entry)) {
            say(stderr, *invalid);
            return kExitUsage;
        }
        if (auto notLoadable = force ? std::nullopt : hbaconf::notALoadableLibrary(entry.path))
            return refuse(file, {*notLoadable, "give --force to name it all the same"});
        return editFile(file, entry.name + " (" + entry.path + ")", true,
                        [&](std::string_view text) { return hbaconf::addEntry(text, entry); });
    }
    if (auto invalid = hbaconf::invalidEntry({entry.name, "/"})) {
        say(stderr, *invalid);
        return kExitUsage;
    }
    return editFile(file, entry.name, false, [&](std::string_view text) { return hbaconf::removeEntry(text, entry.name); });
}

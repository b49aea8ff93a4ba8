// Shell completion of a tool's command line from its own command table (a
// CLI11 App): the commands, their sub-commands and options, the fixed values
// of an option, and what the tool's value table says a positional argument or
// an option takes (adapters of the running system, a file, ...).
//
// The bash completion script (korvan.bash) asks the tool itself:
//   TOOL --complete WORD... CURRENT
// where the WORDs are the command line before the word being completed, and
// CURRENT is that word (possibly empty). The answer on standard output is a
// first line that says how to complete, "words", "files" or "directories",
// and for "words" the words CURRENT may become, one a line.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

namespace completion {

inline constexpr std::string_view kRequest = "--complete";

enum class Kind { Words, Files, Directories };

// What the command line gives before the word being completed.
class Typed {
  public:
    // The value of a positional argument or an option, by its name in the
    // table ("ADAPTER", "--file"); empty when the line does not give it.
    std::string value(std::string_view name) const;
    // Whether the line gives this option or flag ("--via-hbaapi").
    bool has(std::string_view option) const;

    void give(const std::string &name, const std::string &value);
    void give(const std::string &option);

  private:
    std::map<std::string, std::string, std::less<>> values_;
    std::set<std::string, std::less<>> given_;
};

// What a value may be: a file, a directory, or one of the words a source gives.
struct Values {
    Kind kind = Kind::Words;
    std::function<std::vector<std::string>(const Typed &)> words;
};

// The values of positional arguments ("ADAPTER") and options (by their first
// long name, "--output"). An option checked against a fixed set of words
// (CLI::IsMember) offers those without an entry here.
using ValueTable = std::map<std::string, Values, std::less<>>;

struct Answer {
    Kind kind = Kind::Words;
    std::vector<std::string> words;
};

// What the last of `words` (the word being completed) may become; `words`
// are the tool's arguments, without the tool's own name.
Answer complete(const CLI::App &tool, const std::vector<std::string> &words, const ValueTable &values);

// Whether the command line is a request of the completion script.
bool isRequest(int argc, char **argv);

// Answers the request on standard output; returns the exit status.
int answer(const CLI::App &tool, int argc, char **argv, const ValueTable &values);

} // namespace completion

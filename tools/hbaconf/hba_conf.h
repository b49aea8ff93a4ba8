// The common HBA API library's list of vendor libraries (/etc/hba.conf), read
// exactly as that library reads it: one library a line, "NAME PATH" separated
// by blanks or tabs; lines that start with '#' and blank lines are ignored;
// "debuglevel N" is a setting, not a library.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hbaconf {

// The common library reads a file line by line into a buffer of 512 bytes and
// keeps names and paths in fields of 64 and 256 bytes.
inline constexpr std::size_t kMaxLineLength = 511;
inline constexpr std::size_t kMaxNameLength = 63;
inline constexpr std::size_t kMaxPathLength = 255;
inline constexpr std::string_view kDebugLevel = "debuglevel";

struct Entry {
    std::string name;
    std::string path;
};

struct Line {
    std::string text;           // as in the file, without its newline
    std::optional<Entry> entry; // the library the line names, if it names one
};

// Something the common library would misread or complain about.
struct Problem {
    std::size_t line; // numbered from 1
    std::string what;
};

struct Conf {
    std::vector<Line> lines;
    bool finalNewline = true; // whether the last line ends with a newline
    std::vector<Problem> problems;
};

Conf parse(std::string_view text);

// Why this name and path cannot make a line of the file; nullopt when they can.
std::optional<std::string> invalidEntry(const Entry &entry);

enum class Outcome { Added, Updated, Unchanged, Removed, Absent };

// The result of an edit: either refused (nothing to write) or the new text.
struct Edit {
    Outcome outcome = Outcome::Unchanged;
    std::string text;                 // the whole new file
    std::vector<std::string> refusal; // why the file cannot be edited; empty when it can
};

// Makes the file name 'entry' on exactly one line: appended at the end when the
// name is new, the path set in place when the name is there with another path,
// later lines of the same name dropped. Every other line stays as it is, and
// the file ends as it ended (with or without a newline), so that removing the
// line again gives back the file as it was.
Edit addEntry(std::string_view text, const Entry &entry);

// Drops every line that names 'name'; every other line stays as it is.
Edit removeEntry(std::string_view text, std::string_view name);

// "line 3: ..." for each problem.
std::vector<std::string> describe(const std::vector<Problem> &problems);

} // namespace hbaconf

/*
 * Parses the text of the vendor library list into lines, and adds or removes a library by editing
 * those lines and joining them again. parse() keeps each line's text and lets readLine() either
 * find the entry in it or say what is wrong. addEntry() and removeEntry() both start from parse()
 * and refuse the whole edit if it reports a problem, so a list the common library would misread is
 * not rewritten. Otherwise they change the matching lines and render() builds the new text.
 * Nothing here touches the file itself.
 */
#include "hba_conf.h"

#include <algorithm>

namespace hbaconf {

namespace {

// The common library splits a line at blanks, tabs and the newline only.
constexpr std::string_view kSeparators = " \t";

// The fields are views into line, so they are valid only as long as its text. A run of separators
// counts as one: "a  b" gives a and b.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = line.find_first_not_of(kSeparators);
    while (at != std::string_view::npos) {
        std::size_t end = line.find_first_of(kSeparators, at);
        fields.push_back(line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        at = end == std::string_view::npos ? end : line.find_first_not_of(kSeparators, end);
    }
    return fields;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Reads one line; returns what is wrong with it, or nothing.
std::optional<std::string> readLine(std::string_view text, std::optional<Entry> &entry) {
    if (text.find('\0') != std::string_view::npos)
        return "contains a NUL byte";
    // Comes before the comment check because an overlong comment is split too, and its remainder
    // would be read as a line of its own. 511 characters pass, 512 do not.
    if (text.size() > kMaxLineLength)
        return "is longer than " + std::to_string(kMaxLineLength) +
               " characters; the common library reads the rest as a line of its own";
    if (text.empty() || text.front() == '#')
        return std::nullopt;
    auto fields = fieldsOf(text);
    if (fields.empty())
        return std::nullopt;
    // Lines that start with '#' have returned by now, so a carriage return in them is accepted. An
    // otherwise empty line of a DOS file has "\r" as its one field and is reported here.
    if (text.find('\r') != std::string_view::npos)
        return "ends in a carriage return (DOS line ends); it would become part of the library path";
    if (fields[0].front() == '#')
        return "has a comment that does not start the line; the common library reads " + quoted(fields[0]) +
               " as a library name";
    if (fields.size() == 1)
        return "names " + quoted(fields[0]) + " without a library path";
    if (fields.size() > 2)
        return "has more than a name and a path: " + quoted(fields[2]);
    // Comes after the field count, so "debuglevel" without a value is reported as a name without a
    // path.
    if (fields[0] == kDebugLevel)
        return std::nullopt;
    if (fields[0].size() > kMaxNameLength)
        return "has a library name longer than " + std::to_string(kMaxNameLength) + " characters";
    if (fields[1].size() > kMaxPathLength)
        return "has a library path longer than " + std::to_string(kMaxPathLength) + " characters";
    entry = Entry{std::string(fields[0]), std::string(fields[1])};
    return std::nullopt;
}

// The inverse of parse(): with no line changed it gives back the same text, since the newline
// after the last line depends on finalNewline.
std::string render(const Conf &conf) {
    std::string out;
    for (std::size_t i = 0; i < conf.lines.size(); ++i) {
        out += conf.lines[i].text;
        if (i + 1 < conf.lines.size() || conf.finalNewline)
            out += '\n';
    }
    return out;
}

bool names(const Line &line, std::string_view name) { return line.entry && line.entry->name == name; }

Edit refused(std::vector<std::string> why) {
    Edit edit;
    edit.refusal = std::move(why);
    return edit;
}

} // namespace

Conf parse(std::string_view text) {
    Conf conf;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        bool last = end == std::string_view::npos;
        Line line{std::string(text.substr(at, last ? std::string_view::npos : end - at)), std::nullopt};
        // The line is not in conf.lines yet, so its number, counted from 1, is size() + 1.
        if (auto problem = readLine(line.text, line.entry))
            conf.problems.push_back({conf.lines.size() + 1, *problem});
        conf.lines.push_back(std::move(line));
        conf.finalNewline = !last;
        at = last ? text.size() : end + 1;
    }
    return conf;
}

std::optional<std::string> invalidEntry(const Entry &entry) {
    auto hasSpace = [](std::string_view s) {
        // NUL needs its own search, as it would end the list of characters given to find_first_of.
        return s.find_first_of(" \t\r\n\v\f") != std::string_view::npos || s.find('\0') != std::string_view::npos;
    };
    if (entry.name.empty() || hasSpace(entry.name))
        return "a library name must be one word";
    if (entry.name.front() == '#' || entry.name == kDebugLevel)
        return quoted(entry.name) + " cannot be a library name";
    if (entry.name.size() > kMaxNameLength)
        return "a library name has at most " + std::to_string(kMaxNameLength) + " characters";
    if (entry.path.empty() || entry.path.front() != '/' || hasSpace(entry.path))
        return "a library path must be absolute and without blanks";
    // With both limits kept, name, tab and path come to at most 63 + 1 + 255 = 319 characters,
    // well within the 511 of a line.
    if (entry.path.size() > kMaxPathLength)
        return "a library path has at most " + std::to_string(kMaxPathLength) + " characters";
    return std::nullopt;
}

std::vector<std::string> describe(const std::vector<Problem> &problems) {
    std::vector<std::string> out;
    for (const auto &p : problems)
        out.push_back("line " + std::to_string(p.line) + " " + p.what);
    return out;
}

// Does not check entry itself, so invalidEntry() has to be asked first.
Edit addEntry(std::string_view text, const Entry &entry) {
    Conf conf = parse(text);
    if (!conf.problems.empty())
        return refused(describe(conf.problems));
    for (std::size_t i = 0; i < conf.lines.size(); ++i) {
        const auto &other = conf.lines[i].entry;
        if (other && other->name != entry.name && other->path == entry.path)
            return refused({"line " + std::to_string(i + 1) + " already names " + entry.path + " as " +
                            quoted(other->name) + "; the common library would skip a second line for it"});
    }
    const std::string wanted = entry.name + "\t" + entry.path;
    auto first = std::find_if(conf.lines.begin(), conf.lines.end(), [&](const Line &l) { return names(l, entry.name); });
    Edit edit;
    if (first == conf.lines.end()) {
        conf.lines.push_back({wanted, entry}); // ends the way the last line ended
        edit.outcome = Outcome::Added;
    } else {
        bool samePath = first->entry->path == entry.path;
        bool repeated = std::count_if(conf.lines.begin(), conf.lines.end(),
                                      [&](const Line &l) { return names(l, entry.name); }) > 1;
        if (samePath && !repeated) {
            edit.text = std::string(text);
            return edit;
        }
        // When the path is the same and the name is merely repeated, the first line keeps its own
        // spacing and just the later ones go.
        if (!samePath)
            *first = {wanted, entry};
        conf.lines.erase(std::remove_if(std::next(first), conf.lines.end(),
                                        [&](const Line &l) { return names(l, entry.name); }),
                         conf.lines.end());
        edit.outcome = Outcome::Updated;
    }
    edit.text = render(conf);
    return edit;
}

Edit removeEntry(std::string_view text, std::string_view name) {
    Conf conf = parse(text);
    if (!conf.problems.empty())
        return refused(describe(conf.problems));
    Edit edit;
    if (std::none_of(conf.lines.begin(), conf.lines.end(), [&](const Line &l) { return names(l, name); })) {
        edit.outcome = Outcome::Absent;
        edit.text = std::string(text);
        return edit;
    }
    // Repeated lines of the name all go, and finalNewline stays as parsed. So "# x" without a
    // newline becomes "# x\nNAME\tPATH" in addEntry() and "# x" again here.
    std::erase_if(conf.lines, [&](const Line &l) { return names(l, name); });
    edit.outcome = Outcome::Removed;
    edit.text = render(conf);
    return edit;
}

} // namespace hbaconf

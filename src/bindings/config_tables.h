// The binding tables of the configuration text: one walker splits the text
// into lines outside tables and whole tables, classifying each line once,
// and one writer writes a table back with some of its entries kept, new
// ones added, in the library's layout.
//
// A table runs from its start line to the first line that closes it (no
// comment, of the end-of-table class), the start line included; a table
// without a closing line ends before the next start line or at the end of
// the text. Lines are whole lines of any length.
//
// The entries of a line are the line itself when it holds one entry; when it
// holds several, or it is the closing line, they are its double-quoted texts
// that hold an entry mark. The writer never moves an entry to a line where it
// would start a table or close one that its own line did not: a line keeps
// all its entries or is written with the kept ones together on one line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "bindings/config_syntax.h"
#include "bindings/new_text.h"

namespace korvan::cfg {

enum class LineKind : uint8_t {
    Head,    // the start line, holding no entry
    Entries, // a line holding entries
    Other,   // any other line before the closing one
    Closing, // the closing line, with the entries it holds
};

// A row of the table: one line, or a run of lines that follow each other and
// are each their own single entry. Such lines hold no list: each entry is its
// line's text, and the table keeps their lengths. The fields are ordered so
// that a row takes 32 bytes.
struct TableLine {
    std::string_view text; // the whole line, or the run's lines
    // Among the table's listed entries, or for a run, its lines' lengths.
    uint32_t firstEntry = 0, entryCount = 0;
    LineKind kind = LineKind::Other;
    bool start = false;
    bool whole = false; // each line is its one entry
};

// One table: its lines by kind and its entry texts.
class Table {
  public:
    explicit Table(uint32_t type = 0) : type(type) {}
    uint32_t type;         // 4, 2 or 1
    std::string_view text; // all its lines, as in the text
    std::vector<TableLine> rows;

    // The listed entries of a row that is not whole.
    std::span<const std::string_view> listedOf(const TableLine &line) const {
        return std::span(listed_).subspan(line.firstEntry, line.entryCount);
    }
    // Calls fn(line) for each line of a whole row, newline included.
    template <typename Fn> void forEachLine(const TableLine &row, Fn &&fn) const {
        const char *at = row.text.data();
        for (uint32_t length : std::span(lengths_).subspan(row.firstEntry, row.entryCount)) {
            fn(std::string_view(at, length));
            at += length;
        }
    }
    std::size_t entryCount() const { return entries_; }
    // Calls fn(text) for each entry text, in order.
    template <typename Fn> void forEachEntry(Fn &&fn) const {
        for (const auto &row : rows) {
            if (row.whole)
                forEachLine(row, fn);
            else
                for (auto entry : listedOf(row))
                    fn(entry);
        }
    }

    // Starts the table of `type` at its start line.
    void begin(uint32_t type, std::string_view line, const LineFacts &facts);
    // Adds the next line of the table. A line of one entry mark is its own
    // entry; unless it closes the table, it lengthens the run before it,
    // here, as most lines of a long table do.
    void add(std::string_view line, const LineFacts &facts) {
        if (facts.marks == 1 && !facts.closes && continuesRun())
            extendRun(line);
        else
            addRow(line, facts);
    }
    // Ends the table after its last line; `closed` when that line closes it.
    void end(bool closed);

  private:
    void addRow(std::string_view line, const LineFacts &facts);
    // Whether a line that is its own entry joins the last row.
    bool continuesRun() const { return !rows.empty() && rows.back().whole && !rows.back().start; }
    void extendRun(std::string_view line) {
        TableLine &run = rows.back();
        run.text = std::string_view(run.text.data(), run.text.size() + line.size());
        text = std::string_view(text.data(), text.size() + line.size());
        lengths_.push_back(static_cast<uint32_t>(line.size()));
        ++run.entryCount;
        ++entries_;
    }

    std::vector<std::string_view> listed_; // the entries of lines of several, and of the closing line
    std::vector<uint32_t> lengths_;        // the lengths of the lines of runs
    std::size_t entries_ = 0;
};

// Calls outside(line, facts) for each line outside the binding tables and
// onTable(table) for each table, in the order of the text; `table` holds
// each table in turn.
template <typename Outside, typename OnTable>
void walkTables(std::string_view text, Table &table, Outside &&outside, OnTable &&onTable) {
    LineFacts next;
    std::string_view line = firstLine(text, next);
    while (!line.empty()) {
        text.remove_prefix(line.size());
        if (next.start == 0) {
            outside(line, next);
            line = firstLine(text, next);
            continue;
        }
        table.begin(next.start, line, next);
        bool closed = next.closes;
        line = firstLine(text, next);
        while (!closed && !line.empty() && next.start == 0) {
            table.add(line, next);
            closed = next.closes;
            text.remove_prefix(line.size());
            line = firstLine(text, next);
        }
        table.end(closed);
        onTable(static_cast<const Table &>(table));
    }
}

template <typename Outside, typename OnTable>
void walkTables(std::string_view text, Outside &&outside, OnTable &&onTable) {
    Table table;
    walkTables(text, table, std::forward<Outside>(outside), std::forward<OnTable>(onTable));
}

// Calls fn(binding) for each entry of the table that parses with the
// parser of its type, in order.
template <typename Fn> void forEachBinding(const Table &table, Fn &&fn) {
    table.forEachEntry([&](std::string_view text) {
        if (auto binding = parseEntry(table.type, text))
            fn(*binding);
    });
}

// How a table is written back.
struct TableEdit {
    // Whether the entry text stays; null: every entry stays.
    bool (*keep)(const void *context, std::string_view entry) = nullptr;
    const void *context = nullptr;
    // Whether the head and other lines between the entries stay; a head
    // without entries never does.
    bool keepOtherLines = true;
    // Quoted entry texts added after the table's own entries.
    std::span<const std::string> fresh;
    // What follows the head written before a first entry: " {" or "{".
    std::string_view brace = kFirstPrefix;
};

// Writes the table as the edit says, in the library's layout: kept lines as
// they are, the head (the type's head, then the brace) before the first
// entry unless the table's own start line holds it, and the closing line;
// without any entry, the one-line empty form.
void writeTable(const Table &table, const TableEdit &edit, Output &out);

// Writes a new table of `type` holding the quoted `fresh` entries.
void writeNewTable(uint32_t type, std::span<const std::string> fresh, Output &out);

// Writes the table without its entries for which drop(entry text) holds,
// and without the lines between them; the head before the first kept entry
// is followed by "{".
template <typename Drop> void writeTableWithout(const Table &table, Drop &&drop, Output &out) {
    TableEdit edit;
    using Fn = std::remove_reference_t<Drop>;
    edit.keep = [](const void *context, std::string_view entry) { return !(*static_cast<const Fn *>(context))(entry); };
    edit.context = &drop;
    edit.keepOtherLines = false;
    edit.brace = "{";
    writeTable(table, edit, out);
}

} // namespace korvan::cfg

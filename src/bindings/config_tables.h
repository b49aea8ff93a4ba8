// The binding tables of the configuration text: one walker splits the text
// into lines outside tables and whole tables, and each table into items
// (head, entries, other lines) that the operations keep, drop or add to.
//
// A table runs from its start line to the first line that closes it (no
// comment, of the end-of-table class), the start line included; a table
// without a closing line ends before the next start line or at the end of
// the text. Lines are whole lines of any length.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/config_syntax.h"

namespace korvan::cfg {

// The lines of `text`, each with its newline (the last one may have none).
std::vector<std::string_view> splitLines(std::string_view text);

enum class ItemKind {
    Head,  // the start line, holding no entry
    Entry, // one binding entry
    Other, // any other line inside the table
};

struct TableItem {
    ItemKind kind = ItemKind::Other;
    // The whole line; for an entry taken out of a line that holds more than
    // one, or that also closes the table, only its quoted text.
    std::string_view text;
    bool split = false;
    bool onStartLine = false;
};

struct Table {
    uint32_t type = 0;                       // 4, 2 or 1
    std::span<const std::string_view> lines; // as in the text, start line first
    std::vector<TableItem> items;
    std::size_t entryCount() const;
};

// Builds the table of `type` over `lines` (start line first); `closed` when
// its last line is the closing line.
Table makeTable(uint32_t type, std::span<const std::string_view> lines, bool closed);

// Calls outside(line) for each line outside the binding tables and
// onTable(table) for each table, in the order of the text.
template <typename Outside, typename OnTable>
void walkTables(std::span<const std::string_view> lines, Outside &&outside, OnTable &&onTable) {
    std::size_t i = 0;
    while (i < lines.size()) {
        uint32_t type = tableStart(lines[i]);
        if (type == 0) {
            outside(lines[i++]);
            continue;
        }
        std::size_t end = i + 1;
        bool closed = closesTable(lines[i]);
        while (!closed && end < lines.size() && tableStart(lines[end]) == 0)
            closed = closesTable(lines[end++]);
        onTable(makeTable(type, lines.subspan(i, end - i), closed));
        i = end;
    }
}

// Calls fn(binding) for each entry of the table that parses with the
// parser of its type, in order.
template <typename Fn> void forEachBinding(const Table &table, Fn &&fn) {
    for (const auto &item : table.items)
        if (item.kind == ItemKind::Entry)
            if (auto binding = parseEntry(table.type, item.text))
                fn(*binding);
}

// The new text, line by line. Every text is started on a line of its own,
// so nothing joins a last line that had no newline.
class Output {
  public:
    explicit Output(std::size_t expected) { text_.reserve(expected + expected / 8); }
    void line(std::string_view text) { line({text}); }
    // One line made of parts.
    void line(std::initializer_list<std::string_view> parts);
    void lines(std::span<const std::string_view> lines) {
        for (auto l : lines)
            line(l);
    }
    const std::string &text() const { return text_; }

  private:
    std::string text_;
};

// Writes an entry item: its line, or for a split entry a line of its own in
// the library's layout.
void writeEntry(const TableItem &item, Output &out);
// Writes an entry item as the first entry of a table whose head is written
// anew: the head, `brace`, and the entry from its double quote on (a line
// with more than blanks before its quote follows the head on a line of its
// own).
void writeEntryAfterHead(uint32_t type, std::string_view brace, const TableItem &item, Output &out);

// Writes a table of `type` in the library's layout with the given entry
// lines: the head, " {" and the first entry, the others indented, the
// closing line; the one-line empty form when there are none.
void writeTable(uint32_t type, std::span<const std::string> quotedEntries, Output &out);

// Writes the table without the entries for which drop(item text) is true,
// in the library's layout: other lines inside the table go, the head is
// written before the first kept entry unless that entry stands on the
// table's own start line, and the closing is the empty form when nothing is
// kept.
template <typename Drop> void writeTableWithout(const Table &table, Drop &&drop, Output &out) {
    std::size_t kept = 0;
    for (const auto &item : table.items) {
        if (item.kind != ItemKind::Entry || drop(item.text))
            continue;
        if (kept++ == 0 && (item.split || !item.onStartLine))
            writeEntryAfterHead(table.type, "{", item, out);
        else
            writeEntry(item, out);
    }
    if (kept == 0)
        out.line({emptyFormOf(table.type), "\n"});
    else
        out.line(closingLine());
}

} // namespace korvan::cfg

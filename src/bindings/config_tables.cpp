// Lines, tables and their items.
#include "bindings/config_tables.h"

namespace korvan::cfg {

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t newline = text.find('\n', pos);
        std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
        lines.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return lines;
}

std::size_t Table::entryCount() const {
    std::size_t n = 0;
    for (const auto &item : items)
        n += item.kind == ItemKind::Entry;
    return n;
}

Table makeTable(uint32_t type, std::span<const std::string_view> lines, bool closed) {
    Table table{type, lines, {}};
    table.items.reserve(lines.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
        std::string_view line = lines[k];
        bool start = k == 0;
        bool closing = closed && k + 1 == lines.size();
        std::size_t marks = entryMarks(line);
        std::size_t quoted = 0;
        if (marks > 0)
            forEachQuotedEntry(line, [&](std::string_view) { ++quoted; });
        // A line with several entries, or an entry on the closing line, is
        // taken apart so that each entry is kept or dropped on its own.
        if (quoted > 1 || (closing && quoted > 0)) {
            forEachQuotedEntry(line, [&](std::string_view q) {
                table.items.push_back({ItemKind::Entry, q, true, start});
            });
        } else if (marks > 0 && !closing) {
            table.items.push_back({ItemKind::Entry, line, false, start});
        } else if (!closing) {
            table.items.push_back({start ? ItemKind::Head : ItemKind::Other, line, false, start});
        }
    }
    return table;
}

void Output::line(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (auto p : parts)
        size += p.size();
    if (size == 0)
        return;
    if (!text_.empty() && text_.back() != '\n')
        text_.push_back('\n');
    for (auto p : parts)
        text_.append(p);
}

void writeEntry(const TableItem &item, Output &out) {
    if (item.split)
        out.line({kOtherPrefix, item.text, kEntryEnd});
    else
        out.line(item.text);
}

void writeEntryAfterHead(uint32_t type, std::string_view brace, const TableItem &item, Output &out) {
    if (item.split) {
        out.line({headOf(type), brace, item.text, kEntryEnd});
        return;
    }
    // Text before the entry's quote other than blanks stays on the entry's
    // line: cut off, it could turn a line no reader accepts into a binding.
    std::string_view before = item.text.substr(0, item.text.size() - fromQuote(item.text).size());
    bool blanks = before.find_first_not_of(" \t") == std::string_view::npos;
    if (blanks)
        out.line({headOf(type), brace, fromQuote(item.text)});
    else
        out.line({headOf(type), brace, "\n", item.text});
}

void writeTable(uint32_t type, std::span<const std::string> quotedEntries, Output &out) {
    if (quotedEntries.empty()) {
        out.line({emptyFormOf(type), "\n"});
        return;
    }
    out.line({headOf(type), kFirstPrefix, quotedEntries.front(), kEntryEnd});
    for (const auto &quoted : quotedEntries.subspan(1))
        out.line({kOtherPrefix, quoted, kEntryEnd});
    out.line(closingLine());
}

} // namespace korvan::cfg

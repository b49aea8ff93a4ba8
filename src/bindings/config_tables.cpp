// Lines and tables, and writing a table back.
#include "bindings/config_tables.h"

#include <deque>

namespace korvan::cfg {

TableEntries entriesOf(const Table &table) {
    TableEntries out{table.type, {}, {}};
    out.rows.reserve(table.lines.size());
    out.entryTexts.reserve(table.lines.size());
    for (std::size_t k = 0; k < table.lines.size(); ++k) {
        std::string_view line = table.lines[k];
        TableLine row{LineKind::Other, line, static_cast<uint32_t>(out.entryTexts.size()), 0, k == 0};
        bool closing = table.closed && k + 1 == table.lines.size();
        std::size_t marks = table.facts[k].marks;
        // A quoted text holds a whole mark, so a line of one mark holds at
        // most one quoted entry.
        std::size_t quoted = 0;
        if (marks > 1)
            forEachQuotedEntry(line, [&](std::string_view) { ++quoted; });
        if (closing || quoted > 1) {
            forEachQuotedEntry(line, [&](std::string_view q) { out.entryTexts.push_back(q); });
            row.kind = closing ? LineKind::Closing : LineKind::Entries;
        } else if (marks > 0) {
            out.entryTexts.push_back(line);
            row.kind = LineKind::Entries;
        } else if (k == 0) {
            row.kind = LineKind::Head;
        }
        row.entryCount = static_cast<uint32_t>(out.entryTexts.size() - row.firstEntry);
        out.rows.push_back(row);
    }
    return out;
}

namespace {

// One line to write: a line of the table as it is, or entries joined on a
// line in the library's layout.
struct Unit {
    std::string_view text;
    bool joined = false;    // entries, written after the indent and followed by ",\n"
    bool entries = false;   // holds entries
    bool head = false;      // a start line without entries
    bool holdsHead = false; // the table's own start line, kept as it is
    bool verbatim = false;  // written as it is, wherever it stands
};

// The units of a table in order. A unit that is written as it is where it
// stands (no head to put before it) joins the one before it when that one
// is too and the two follow each other in the text, so that a long run of
// kept lines is one unit.
class Units {
  public:
    explicit Units(std::size_t expected) { units_.reserve(expected); }
    void push(Unit u) {
        u.verbatim = !u.joined && !u.head && (!u.entries || headBefore_ || u.holdsHead);
        headBefore_ = headBefore_ || u.entries || u.head;
        if (u.verbatim && !units_.empty() && units_.back().verbatim) {
            Unit &last = units_.back();
            if (last.text.data() + last.text.size() == u.text.data()) {
                last.text = std::string_view(last.text.data(), last.text.size() + u.text.size());
                last.entries = last.entries || u.entries;
                return;
            }
        }
        units_.push_back(u);
    }
    bool empty() const { return units_.empty(); }
    const std::vector<Unit> &all() const { return units_; }

  private:
    std::vector<Unit> units_;
    bool headBefore_ = false; // a unit with entries or a head came before
};

class TableWriter {
  public:
    TableWriter(uint32_t type, std::string_view brace, Output &out) : type_(type), brace_(brace), out_(out) {}

    void write(const std::vector<Unit> &units) {
        bool anyEntries = false;
        for (const auto &u : units)
            anyEntries = anyEntries || u.entries;
        if (!anyEntries) {
            for (const auto &u : units)
                if (!u.head)
                    out_.line(u.text);
            out_.line({emptyFormOf(type_), "\n"});
            return;
        }
        bool headWritten = false;
        for (const auto &u : units) {
            if (u.verbatim || !u.entries)
                out_.line(u.text);
            else if (headWritten || u.holdsHead)
                writeEntries(u);
            else
                writeEntriesAfterHead(u);
            headWritten = headWritten || u.entries || u.head;
        }
        out_.line(closingLine());
    }

  private:
    void writeEntries(const Unit &u) {
        if (u.joined)
            out_.line({kOtherPrefix, u.text, kEntryEnd});
        else
            out_.line(u.text);
    }

    void writeEntriesAfterHead(const Unit &u) {
        std::string_view head = headOf(type_);
        if (u.joined) {
            out_.line({head, brace_, u.text, kEntryEnd});
            return;
        }
        // Text before the entry's quote other than blanks stays on the
        // entry's line: cut off, it could turn a line no reader accepts into
        // a binding.
        std::string_view entry = fromQuote(u.text);
        std::string_view before = u.text.substr(0, u.text.size() - entry.size());
        if (before.find_first_not_of(" \t") == std::string_view::npos)
            out_.line({head, brace_, entry});
        else
            out_.line({head, brace_, "\n", u.text});
    }

    uint32_t type_;
    std::string_view brace_;
    Output &out_;
};

std::string joinEntries(std::span<const std::string_view> entries) {
    std::string joined;
    for (auto e : entries) {
        if (!joined.empty())
            joined += ", ";
        joined += e;
    }
    return joined;
}

} // namespace

void writeTable(const TableEntries &table, const TableEdit &edit, Output &out) {
    Units units(table.rows.size() + edit.fresh.size() + 1);
    std::deque<std::string> joinedTexts; // stays where it is while units point into it
    std::vector<std::string_view> kept;
    std::vector<std::string_view> closingEntries;
    bool ownEntries = table.entryCount() > 0;
    bool closingIsStart = false;
    for (const auto &row : table.rows) {
        auto entries = table.entriesOf(row);
        kept.clear();
        for (auto e : entries)
            if (!edit.keep || edit.keep(edit.context, e))
                kept.push_back(e);
        switch (row.kind) {
        case LineKind::Head:
            if (edit.keepOtherLines && ownEntries)
                units.push({row.text, false, false, true, false});
            break;
        case LineKind::Other:
            if (edit.keepOtherLines)
                units.push({row.text, false, false, false, false});
            break;
        case LineKind::Closing:
            closingEntries.insert(closingEntries.end(), kept.begin(), kept.end());
            closingIsStart = row.start;
            break;
        case LineKind::Entries:
            if (kept.size() == entries.size())
                units.push({row.text, false, true, false, row.start});
            else if (!kept.empty())
                units.push({joinedTexts.emplace_back(joinEntries(kept)), true, true, false, false});
            break;
        }
    }
    // The closing line's entries stay together on one line. When that line
    // closes the table by itself, it comes last so that the new entries
    // stay inside the table; when it would also have to carry the head, the
    // new entries join it there.
    std::string_view group = joinedTexts.emplace_back(joinEntries(closingEntries));
    bool groupCloses = !group.empty() && closesTable(group);
    bool groupNeedsHead = closingIsStart && units.empty();
    if (groupCloses && groupNeedsHead && !edit.fresh.empty()) {
        std::vector<std::string_view> all(edit.fresh.begin(), edit.fresh.end());
        all.push_back(group);
        units.push({joinedTexts.emplace_back(joinEntries(all)), true, true, false, false});
    } else {
        if (!group.empty() && !groupCloses)
            units.push({group, true, true, false, false});
        for (const auto &quoted : edit.fresh)
            units.push({quoted, true, true, false, false});
        if (groupCloses)
            units.push({group, true, true, false, false});
    }
    TableWriter(table.type, edit.brace, out).write(units.all());
}

void writeNewTable(uint32_t type, std::span<const std::string> fresh, Output &out) {
    TableEdit edit;
    edit.fresh = fresh;
    writeTable(TableEntries{type, {}, {}}, edit, out);
}

} // namespace korvan::cfg

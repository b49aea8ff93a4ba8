// Lines and tables, and writing a table back.
#include "bindings/config_tables.h"

namespace korvan::cfg {

void Table::begin(uint32_t startType, std::string_view line, const LineFacts &facts) {
    constexpr std::size_t kFirstLines = 16;
    if (rows.capacity() == 0) // room for a short table, at once
        rows.reserve(kFirstLines);
    type = startType;
    text = line;
    rows.clear();
    listed_.clear();
    lengths_.clear();
    entries_ = 0;
    addRow(line, facts);
}

// The line is made where it is kept, field by field: a line made aside and
// copied in would be read back in wider pieces than it was written in. A
// line that is its own entry lengthens the run before it, unless it starts
// or closes the table, which keep rows of their own.
void Table::addRow(std::string_view line, const LineFacts &facts) {
    const bool start = rows.empty();
    // A quoted text holds a whole mark, so a line of one mark holds at most
    // one quoted entry.
    std::size_t quoted = 0;
    if (facts.marks > 1)
        forEachQuotedEntry(line, [&](std::string_view) { ++quoted; });
    const bool whole = facts.marks > 0 && quoted <= 1;
    if (whole && !facts.closes && continuesRun()) { // never at the start: there is no row yet
        extendRun(line);
        return;
    }
    text = std::string_view(text.data(), static_cast<std::size_t>(line.data() + line.size() - text.data()));
    TableLine &row = rows.emplace_back();
    row.text = line;
    row.firstEntry = static_cast<uint32_t>(listed_.size());
    row.start = start;
    if (quoted > 1) {
        forEachQuotedEntry(line, [&](std::string_view q) { listed_.push_back(q); });
        row.kind = LineKind::Entries;
        row.entryCount = static_cast<uint32_t>(listed_.size() - row.firstEntry);
    } else if (whole) {
        row.kind = LineKind::Entries;
        row.whole = true;
        row.firstEntry = static_cast<uint32_t>(lengths_.size());
        lengths_.push_back(static_cast<uint32_t>(line.size()));
        row.entryCount = 1;
    } else if (start) {
        row.kind = LineKind::Head;
    }
    entries_ += row.entryCount;
}

// The closing line holds its double-quoted entries, whatever their number.
void Table::end(bool closed) {
    if (!closed)
        return;
    TableLine &last = rows.back();
    entries_ -= last.entryCount;
    if (last.whole) {
        lengths_.resize(last.firstEntry);
        last.firstEntry = static_cast<uint32_t>(listed_.size());
    }
    listed_.resize(last.firstEntry);
    forEachQuotedEntry(last.text, [&](std::string_view q) { listed_.push_back(q); });
    last.kind = LineKind::Closing;
    last.whole = false;
    last.entryCount = static_cast<uint32_t>(listed_.size() - last.firstEntry);
    entries_ += last.entryCount;
}

namespace {

// One line to write: a line of the table as it is, or entries joined on a
// line in the library's layout.
struct Unit {
    std::string_view text;  // a line of the table (unless it is a text of its own)
    int own = -1;           // else the index of its text among the table's joined texts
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
    // A stretch of entry lines that needs the head before it is split after
    // its first line, which the head goes before.
    void push(Unit u) {
        if (u.entries && u.own < 0 && !u.joined && !headBefore_ && !u.holdsHead) {
            std::size_t first = firstLineLength(u.text);
            if (first < u.text.size()) {
                Unit rest = u;
                rest.text.remove_prefix(first);
                u.text = u.text.substr(0, first);
                pushOne(u);
                pushOne(rest);
                return;
            }
        }
        pushOne(u);
    }
    bool empty() const { return units_.empty(); }
    const std::vector<Unit> &all() const { return units_; }

  private:
    void pushOne(Unit u) {
        u.verbatim = u.own < 0 && !u.joined && !u.head && (!u.entries || headBefore_ || u.holdsHead);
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

    std::vector<Unit> units_;
    bool headBefore_ = false; // a unit with entries or a head came before
};

class TableWriter {
  public:
    TableWriter(uint32_t type, std::string_view brace, Output &out) : type_(type), brace_(brace), out_(out) {}

    void write(const std::vector<Unit> &all, const std::vector<std::string> &joined) {
        std::vector<Unit> resolved;
        const std::vector<Unit> &units = withTexts(all, joined, resolved);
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
    // The units with the texts of their own in place (`all` itself when no
    // unit has one).
    static const std::vector<Unit> &withTexts(const std::vector<Unit> &all, const std::vector<std::string> &joined,
                                              std::vector<Unit> &resolved) {
        if (joined.empty())
            return all;
        resolved = all;
        for (auto &u : resolved)
            if (u.own >= 0)
                u.text = joined[static_cast<std::size_t>(u.own)];
        return resolved;
    }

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

void writeTable(const Table &table, const TableEdit &edit, Output &out) {
    Units units(table.rows.size() + edit.fresh.size() + 1);
    std::vector<std::string> joined; // texts of units of their own
    auto ownUnit = [&](std::string text) {
        joined.push_back(std::move(text));
        return Unit{{}, static_cast<int>(joined.size() - 1), true, true, false, false};
    };
    auto keeps = [&](std::string_view entry) { return !edit.keep || edit.keep(edit.context, entry); };
    // The listed entries of a line that stay.
    std::vector<std::string_view> kept;
    auto keptOf = [&](std::span<const std::string_view> entries) -> std::span<const std::string_view> {
        kept.clear();
        for (auto e : entries)
            if (keeps(e))
                kept.push_back(e);
        return kept;
    };
    // The lines of a run that stay, each stretch of them that follow each
    // other as one unit.
    auto pushRun = [&](const TableLine &row) {
        auto push = [&](const char *from, const char *to) {
            if (from != to)
                units.push({std::string_view(from, static_cast<std::size_t>(to - from)), -1, false, true, false,
                            row.start});
        };
        const char *from = row.text.data();
        if (edit.keep) // else every line stays, and the run is one stretch
            table.forEachLine(row, [&](std::string_view line) {
                if (keeps(line))
                    return;
                push(from, line.data());
                from = line.data() + line.size();
            });
        push(from, row.text.data() + row.text.size());
    };
    std::vector<std::string_view> closingEntries;
    bool ownEntries = table.entryCount() > 0;
    bool closingIsStart = false;
    for (const auto &row : table.rows) {
        switch (row.kind) {
        case LineKind::Head:
            if (edit.keepOtherLines && ownEntries)
                units.push({row.text, -1, false, false, true, false});
            break;
        case LineKind::Other:
            if (edit.keepOtherLines)
                units.push({row.text, -1, false, false, false, false});
            break;
        case LineKind::Closing: {
            auto stay = keptOf(table.listedOf(row));
            closingEntries.insert(closingEntries.end(), stay.begin(), stay.end());
            closingIsStart = row.start;
            break;
        }
        case LineKind::Entries:
            if (row.whole) {
                pushRun(row);
                break;
            }
            auto entries = table.listedOf(row);
            auto stay = keptOf(entries);
            if (stay.size() == entries.size())
                units.push({row.text, -1, false, true, false, row.start});
            else if (!stay.empty())
                units.push(ownUnit(joinEntries(stay)));
            break;
        }
    }
    // The closing line's entries stay together on one line. When that line
    // closes the table by itself, it comes last so that the new entries
    // stay inside the table; when it would also have to carry the head, the
    // new entries join it there.
    std::string group = joinEntries(closingEntries);
    bool groupCloses = !group.empty() && closesTable(group);
    bool groupNeedsHead = closingIsStart && units.empty();
    if (groupCloses && groupNeedsHead && !edit.fresh.empty()) {
        std::vector<std::string_view> all(edit.fresh.begin(), edit.fresh.end());
        all.push_back(group);
        units.push(ownUnit(joinEntries(all)));
    } else {
        if (!group.empty() && !groupCloses)
            units.push(ownUnit(group));
        for (const auto &quoted : edit.fresh)
            units.push({quoted, -1, true, true, false, false});
        if (groupCloses)
            units.push(ownUnit(group));
    }
    TableWriter(table.type, edit.brace, out).write(units.all(), joined);
}

void writeNewTable(uint32_t type, std::span<const std::string> fresh, Output &out) {
    TableEdit edit;
    edit.fresh = fresh;
    writeTable(Table(type), edit, out);
}

} // namespace korvan::cfg

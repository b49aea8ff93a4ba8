#include "print/table_layout.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <numeric>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "print/output.h"
#include "print/report.h"

namespace krvadm {

namespace {

constexpr std::size_t kGap = 2; // blanks between two columns
constexpr std::size_t kDefaultPageLines = 24;

TableLayout gLayout;

// A WWN in its 16 digits, for a table that does not fit with the colons.
std::string compactWwn(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ':'), text.end());
    return text;
}

std::string cellText(const Value &value) {
    std::string text = terminalSafe(textOf(value));
    return gLayout.terminal ? text : oneWord(std::move(text));
}

// Every cell of the columns people read, rendered once: the text in full
// and, for a WWN, without its colons; and the widths of both forms.
struct Rendered {
    std::vector<std::size_t> columns; // indices into the table's columns
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> full, compact; // by row, then by column shown
    std::vector<std::size_t> fullWidths, compactWidths;
};

Rendered render(const Table &table, const std::vector<std::size_t> &columns) {
    Rendered r;
    r.columns = columns;
    for (std::size_t i : columns) {
        r.header.push_back(gLayout.terminal ? table.columns[i].label : oneWord(table.columns[i].label));
        r.fullWidths.push_back(r.header.back().size());
    }
    r.compactWidths = r.fullWidths;
    for (const auto &row : table.rows) {
        auto &full = r.full.emplace_back();
        auto &compact = r.compact.emplace_back();
        for (std::size_t at = 0; at < columns.size(); ++at) {
            std::size_t i = columns[at];
            bool wwn = i < row.size() && std::holds_alternative<Wwn>(row[i]);
            full.push_back(i < row.size() ? cellText(row[i]) : "-");
            compact.push_back(wwn ? compactWwn(full.back()) : std::string());
            r.fullWidths[at] = std::max(r.fullWidths[at], full.back().size());
            r.compactWidths[at] = std::max(r.compactWidths[at], wwn ? compact.back().size() : full.back().size());
        }
    }
    return r;
}

std::size_t widthOf(const std::vector<std::size_t> &widths, const std::vector<bool> &kept) {
    std::size_t total = 0, shown = 0;
    for (std::size_t at = 0; at < widths.size(); ++at)
        if (kept[at]) {
            total += widths[at];
            ++shown;
        }
    return shown ? total + kGap * (shown - 1) : 0;
}

// The lines of the kept columns, in the form chosen.
Lines linesOf(Rendered &r, const std::vector<bool> &kept, bool compact) {
    Lines out;
    out.compactWwn = compact;
    const auto &widths = compact ? r.compactWidths : r.fullWidths;
    for (std::size_t at = 0; at < r.columns.size(); ++at)
        if (kept[at]) {
            out.columns.push_back(r.columns[at]);
            out.header.push_back(r.header[at]);
            out.widths.push_back(widths[at]);
        }
    for (std::size_t row = 0; row < r.full.size(); ++row) {
        auto &line = out.cells.emplace_back();
        for (std::size_t at = 0; at < r.columns.size(); ++at)
            if (kept[at]) {
                bool useCompact = compact && !r.compact[row][at].empty();
                line.push_back(std::move(useCompact ? r.compact[row][at] : r.full[row][at]));
            }
    }
    return out;
}

// The optional column to leave out next: the highest rank, the last of
// equal ranks; nothing when every column left is needed.
std::optional<std::size_t> nextToLeaveOut(const Table &table, const Rendered &r, const std::vector<bool> &kept) {
    std::optional<std::size_t> out;
    int rank = 0;
    for (std::size_t at = 0; at < r.columns.size(); ++at)
        if (int n = table.columns[r.columns[at]].optional; kept[at] && n > 0 && n >= rank) {
            rank = n;
            out = at;
        }
    return out;
}

} // namespace

void setTableLayout(const TableLayout &layout) { gLayout = layout; }
const TableLayout &tableLayout() { return gLayout; }

std::size_t terminalPageLines() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 1)
        return size.ws_row;
    return kDefaultPageLines;
}

// A unit that follows its number ("107.37 GB", "3 s"), and is joined to
// it in a pipe.
static bool isUnit(std::string_view word) {
    static constexpr std::string_view kUnits[] = {"B",   "kB",  "KB",  "MB",  "GB",  "TB",  "PB",  "KiB", "MiB",
                                                  "GiB", "TiB", "PiB", "bytes", "B/s", "kB/s", "MB/s", "GB/s", "KiB/s",
                                                  "MiB/s", "GiB/s", "s",  "ms",  "us"};
    return std::find(std::begin(kUnits), std::end(kUnits), word) != std::end(kUnits);
}

std::string oneWord(std::string text) {
    if (text.empty())
        return "-";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != ' ' && c != '\t') {
            out += c;
            continue;
        }
        std::size_t next = text.find_first_of(" \t", i + 1);
        std::string_view word = std::string_view(text).substr(i + 1, next == std::string::npos ? next : next - i - 1);
        bool afterNumber = i > 0 && std::isdigit(static_cast<unsigned char>(text[i - 1]));
        if (!(afterNumber && isUnit(word)))
            out += '_';
    }
    return out;
}

std::size_t lineWidth(const Lines &lines) {
    if (lines.widths.empty())
        return 0;
    return std::accumulate(lines.widths.begin(), lines.widths.end(), std::size_t{0}) +
           kGap * (lines.widths.size() - 1);
}

Lines layOut(const Table &table, const Lines *earlier) {
    std::vector<std::size_t> columns;
    if (earlier) {
        columns = earlier->columns;
    } else {
        for (std::size_t i = 0; i < table.columns.size(); ++i)
            if (table.columns[i].forPeople)
                columns.push_back(i);
    }
    Rendered r = render(table, columns);
    std::vector<bool> kept(columns.size(), true);
    if (earlier)
        return linesOf(r, kept, earlier->compactWwn);
    if (gLayout.wide || widthOf(r.fullWidths, kept) <= kTableWidth)
        return linesOf(r, kept, false);
    while (widthOf(r.compactWidths, kept) > kTableWidth) {
        auto leaveOut = nextToLeaveOut(table, r, kept);
        if (!leaveOut)
            break;
        kept[*leaveOut] = false;
    }
    return linesOf(r, kept, true);
}

void addCells(const std::vector<std::string> &line, const std::vector<std::size_t> &widths, std::string &out) {
    for (std::size_t i = 0; i < line.size(); ++i)
        out += i + 1 == line.size() ? line[i] : fmt::format("{:<{}}", line[i], widths[i] + kGap);
    out += "\n";
}

} // namespace krvadm

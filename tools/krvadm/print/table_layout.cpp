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
std::string cellText(const Value &value, bool compactWwn) {
    std::string text = textOf(value);
    if (compactWwn && std::holds_alternative<Wwn>(value))
        text.erase(std::remove(text.begin(), text.end(), ':'), text.end());
    text = terminalSafe(text);
    return gLayout.terminal ? text : oneWord(std::move(text));
}

Lines linesOf(const Table &table, const std::vector<std::size_t> &columns, bool compactWwn) {
    Lines out;
    out.columns = columns;
    out.compactWwn = compactWwn;
    for (std::size_t i : columns) {
        out.header.push_back(gLayout.terminal ? table.columns[i].label : oneWord(table.columns[i].label));
        out.widths.push_back(out.header.back().size());
    }
    for (const auto &row : table.rows) {
        auto &line = out.cells.emplace_back();
        for (std::size_t at = 0; at < columns.size(); ++at) {
            std::size_t i = columns[at];
            line.push_back(i < row.size() ? cellText(row[i], compactWwn) : "-");
            out.widths[at] = std::max(out.widths[at], line.back().size());
        }
    }
    return out;
}

// The optional column to leave out next: the highest rank, the last of
// equal ranks; nothing when every column left is needed.
std::optional<std::size_t> nextToLeaveOut(const Table &table, const std::vector<std::size_t> &columns) {
    std::optional<std::size_t> out;
    int rank = 0;
    for (std::size_t at = 0; at < columns.size(); ++at)
        if (int r = table.columns[columns[at]].optional; r > 0 && r >= rank) {
            rank = r;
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
    for (std::size_t i = 0; i < table.columns.size(); ++i)
        if (table.columns[i].forPeople)
            columns.push_back(i);
    if (earlier)
        return linesOf(table, earlier->columns, earlier->compactWwn);
    Lines lines = linesOf(table, columns, false);
    if (gLayout.wide || lineWidth(lines) <= kTableWidth)
        return lines;
    lines = linesOf(table, columns, true);
    while (lineWidth(lines) > kTableWidth) {
        auto leaveOut = nextToLeaveOut(table, columns);
        if (!leaveOut)
            break;
        columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(*leaveOut));
        lines = linesOf(table, columns, true);
    }
    return lines;
}

void addCells(const std::vector<std::string> &line, const std::vector<std::size_t> &widths, std::string &out) {
    for (std::size_t i = 0; i < line.size(); ++i)
        out += i + 1 == line.size() ? line[i] : fmt::format("{:<{}}", line[i], widths[i] + kGap);
    out += "\n";
}

} // namespace krvadm

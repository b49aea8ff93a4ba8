// How a table is laid out for people, once for every command: within 100
// columns unless --wide (WWNs without their colons first, then the
// optional columns left out, the highest rank first); on a terminal as it
// reads best, otherwise in columns a script can split on blanks (every cell
// one word: "-" when empty, no blank inside a value, the unit joined to its
// number).
#pragma once

#include <cstddef>
#include <string>
#include <vector>


namespace krvadm {

struct Table;

constexpr std::size_t kTableWidth = 100;

struct TableLayout {
    bool wide = false;    // -w/--wide: every column, WWNs in full
    bool terminal = true; // standard output is a terminal
};
// Set once, by main, before any table is printed.
void setTableLayout(const TableLayout &layout);
const TableLayout &tableLayout();

// A table as people read it: the header and the cells of the columns
// shown, with the width of each column.
struct Lines {
    std::vector<std::size_t> columns; // indices into the table's columns
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> cells;
    std::vector<std::size_t> widths;
    bool compactWwn = false;
};

// The lines of `table`. With `earlier` given (the lines of an earlier
// sample of a series), its columns in its form, whatever the rows hold.
Lines layOut(const Table &table, const Lines *earlier = nullptr);
// The width of a line of `lines`, the blanks between columns included.
std::size_t lineWidth(const Lines &lines);
void addCells(const std::vector<std::string> &line, const std::vector<std::size_t> &widths, std::string &out);

// The lines of a terminal page on standard output (24 when it cannot
// tell).
std::size_t terminalPageLines();

// One value as a cell in a pipe: a single word.
std::string oneWord(std::string text);

} // namespace krvadm

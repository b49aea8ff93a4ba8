// What a command shows: records (labelled fields) and tables, each under a
// stable snake_case key. One printer renders a report for people, the other
// as JSON; handlers never format.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "print/table_layout.h"
#include "print/value.h"

namespace krvadm {

struct Field {
    std::string key;   // snake_case, the JSON key
    std::string label; // the human label
    Value value;
};
using Record = std::vector<Field>;

struct Column {
    std::string key;
    std::string label;
    // A column only JSON carries (exact numbers beside the human units
    // people read in another column), or only people read.
    bool forPeople = true;
    bool forJson = true;
    // 0: always shown to people; above 0: left out, the highest first, of
    // a table that does not fit 100 columns (shown with --wide).
    int optional = 0;
};

struct Table {
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
    void add(std::vector<Value> row) { rows.push_back(std::move(row)); }
};

// Lines of text shown as they are (a diff); JSON has them as one string,
// null when there are none.
struct Text {
    std::string text;
};

struct Section {
    std::string key;
    std::string title;
    std::variant<Record, Table, std::vector<Record>, Text> body;
};

class Report {
  public:
    Report &record(std::string key, std::string title, Record record);
    Report &table(std::string key, std::string title, Table table);
    // A list of records, shown one after another (JSON: an array of objects).
    Report &records(std::string key, std::string title, std::vector<Record> records);
    Report &text(std::string key, std::string title, std::string text);
    // JSON keeps the section keys even for a report of one section, for a
    // command whose sections vary ({"image": {...}} with or without more).
    Report &keyed() {
        keyed_ = true;
        return *this;
    }
    const std::vector<Section> &sections() const { return sections_; }
    bool isKeyed() const { return keyed_ || sections_.size() != 1; }

  private:
    std::vector<Section> sections_;
    bool keyed_ = false;
};

enum class Format { Human, Json };

// Prints the report on standard output. As JSON a report of one section is
// that section's body (an object, or an array of objects), unless it is
// keyed; a report of several is an object with a member for each section.
// People get every text with its control characters escaped; JSON keeps
// the text as it is.
void print(const Report &report, Format format);

// Prints the samples of a series one after another, as they are taken
// (stats --watch): each a record of what is common to the sample (its time)
// and a table of its rows. JSON has one compact object per sample, the
// record's members and the rows under `rowsKey`. People see one line per
// row with the record's values first, in the columns and widths of the
// first sample (widened where a later one needs it), the header before the
// first line and, on a terminal, again at the top of every page, as iostat
// does. False when the sample could not be written (the reader went away).
class SeriesPrinter {
  public:
    SeriesPrinter(Format format, bool terminal);
    bool print(const Record &sample, const std::string &rowsKey, const Table &rows);

  private:
    Format format_;
    bool terminal_;
    std::size_t pageLines_;         // lines of a terminal page
    std::size_t sinceHeader_ = 0;   // lines written since the last header
    std::optional<Lines> first_;      // the layout of the first sample
};

// Prints one record on one line and flushes, for commands that report
// things as they happen: the values two blanks apart for people, one compact
// JSON object per line for scripts. False when the line could not be
// written.
bool printLine(const Record &record, Format format);

} // namespace krvadm

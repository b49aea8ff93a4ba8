// What a command shows: records (labelled fields) and tables, each under a
// stable snake_case key. One printer renders a report for people, the other
// as JSON; handlers never format.
#pragma once

#include <string>
#include <vector>

#include "value.h"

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
};

struct Table {
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
    void add(std::vector<Value> row) { rows.push_back(std::move(row)); }
};

struct Section {
    std::string key;
    std::string title;
    std::variant<Record, Table, std::vector<Record>> body;
};

class Report {
  public:
    Report &record(std::string key, std::string title, Record record);
    Report &table(std::string key, std::string title, Table table);
    // A list of records, shown one after another (JSON: an array of objects).
    Report &records(std::string key, std::string title, std::vector<Record> records);
    const std::vector<Section> &sections() const { return sections_; }

  private:
    std::vector<Section> sections_;
};

enum class Format { Human, Json };

// Prints the report on standard output.
void print(const Report &report, Format format);

// Prints one record on one line and flushes, for commands that report
// things as they happen: the values two blanks apart for people, one compact
// JSON object per line for scripts.
void printLine(const Record &record, Format format);

} // namespace krvadm

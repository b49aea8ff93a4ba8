#include "report.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

namespace krvadm {

Report &Report::record(std::string key, std::string title, Record record) {
    sections_.push_back({std::move(key), std::move(title), std::move(record)});
    return *this;
}

Report &Report::table(std::string key, std::string title, Table table) {
    sections_.push_back({std::move(key), std::move(title), std::move(table)});
    return *this;
}

Report &Report::records(std::string key, std::string title, std::vector<Record> records) {
    sections_.push_back({std::move(key), std::move(title), std::move(records)});
    return *this;
}

namespace {

using Json = nlohmann::ordered_json;

// Members keep the order of the fields, because ordered_json does not sort its keys. Were a key to
// occur twice, the later value would replace the earlier one.
Json jsonRecord(const Record &record) {
    Json out = Json::object();
    for (const auto &f : record)
        out[f.key] = jsonOf(f.value);
    return out;
}

Json jsonTable(const Table &table) {
    Json out = Json::array();
    for (const auto &row : table.rows) {
        Json item = Json::object();
        // A row may be shorter than the list of columns: the missing cells become null, so every
        // object of the table has the same members. Cells beyond the last column are ignored.
        for (std::size_t i = 0; i < table.columns.size(); ++i)
            if (table.columns[i].forJson)
                item[table.columns[i].key] = i < row.size() ? jsonOf(row[i]) : Json();
        out.push_back(std::move(item));
    }
    return out;
}

Json jsonSection(const Section &section) {
    if (auto *r = std::get_if<Record>(&section.body))
        return jsonRecord(*r);
    if (auto *t = std::get_if<Table>(&section.body))
        return jsonTable(*t);
    Json out = Json::array();
    for (const auto &r : std::get<std::vector<Record>>(section.body))
        out.push_back(jsonRecord(r));
    return out;
}

void humanRecord(const Record &record) {
    std::size_t width = 0;
    for (const auto &f : record)
        width = std::max(width, f.label.size());
    for (const auto &f : record)
        fmt::print("{:<{}}  {}\n", f.label + ":", width + 1, textOf(f.value));
}

// A table as people read it: the header and the cells of the columns shown
// to them, with the width of each column.
struct Lines {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> cells;
    std::vector<std::size_t> widths;
};

Lines linesOf(const Table &table) {
    Lines out;
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < table.columns.size(); ++i)
        if (table.columns[i].forPeople) {
            shown.push_back(i);
            out.header.push_back(table.columns[i].label);
            out.widths.push_back(table.columns[i].label.size());
        }
    for (const auto &row : table.rows) {
        auto &line = out.cells.emplace_back();
        for (std::size_t at = 0; at < shown.size(); ++at) {
            std::size_t i = shown[at];
            line.push_back(i < row.size() ? textOf(row[i]) : "-");
            out.widths[at] = std::max(out.widths[at], line.back().size());
        }
    }
    return out;
}

void printCells(const std::vector<std::string> &line, const std::vector<std::size_t> &widths) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i)
        out += i + 1 == line.size() ? line[i] : fmt::format("{:<{}}  ", line[i], widths[i]);
    fmt::print("{}\n", out);
}

void humanTable(const Table &table) {
    Lines lines = linesOf(table);
    printCells(lines.header, lines.widths);
    for (const auto &line : lines.cells)
        printCells(line, lines.widths);
}

void humanSection(const Section &section, bool titled) {
    if (titled && !section.title.empty())
        fmt::print("{}\n", section.title);
    if (auto *r = std::get_if<Record>(&section.body))
        humanRecord(*r);
    else if (auto *t = std::get_if<Table>(&section.body))
        humanTable(*t);
    else {
        bool first = true;
        for (const auto &r : std::get<std::vector<Record>>(section.body)) {
            if (!first)
                fmt::print("\n");
            first = false;
            humanRecord(r);
        }
    }
}

} // namespace

void print(const Report &report, Format format) {
    const auto &sections = report.sections();
    if (format == Format::Json) {
        Json out;
        if (!report.isKeyed()) {
            out = jsonSection(sections.front());
        } else {
            out = Json::object();
            for (const auto &s : sections)
                out[s.key] = jsonSection(s);
        }
        fmt::print("{}\n", out.dump(2));
        return;
    }
    bool titled = sections.size() > 1;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (i)
            fmt::print("\n");
        humanSection(sections[i], titled);
    }
    std::fflush(stdout);
}

void SeriesPrinter::print(const Record &sample, const std::string &rowsKey, const Table &rows) {
    if (format_ == Format::Json) {
        Json out = jsonRecord(sample);
        out[rowsKey] = jsonTable(rows);
        fmt::print("{}\n", out.dump());
    } else if (terminal_) {
        // Home, clear the screen, then the sample.
        fmt::print("\033[H\033[2J");
        std::string heading;
        for (const auto &f : sample)
            heading += (heading.empty() ? "" : "  ") + f.label + ": " + textOf(f.value);
        fmt::print("{}\n\n", heading);
        humanTable(rows);
    } else {
        Table lines{{}, {}};
        for (const auto &f : sample)
            lines.columns.push_back({f.key, f.label});
        lines.columns.insert(lines.columns.end(), rows.columns.begin(), rows.columns.end());
        for (const auto &row : rows.rows) {
            std::vector<Value> line;
            for (const auto &f : sample)
                line.push_back(f.value);
            line.insert(line.end(), row.begin(), row.end());
            lines.add(std::move(line));
        }
        Lines text = linesOf(lines);
        bool first = widths_.empty();
        widths_.resize(text.widths.size());
        for (std::size_t i = 0; i < widths_.size(); ++i)
            widths_[i] = std::max(widths_[i], text.widths[i]);
        if (first)
            printCells(text.header, widths_);
        for (const auto &line : text.cells)
            printCells(line, widths_);
    }
    std::fflush(stdout);
}

void printLine(const Record &record, Format format) {
    if (format == Format::Json) {
        fmt::print("{}\n", jsonRecord(record).dump());
    } else {
        std::string line;
        for (const auto &f : record)
            line += (line.empty() ? "" : "  ") + textOf(f.value);
        fmt::print("{}\n", line);
    }
    std::fflush(stdout);
}

} // namespace krvadm

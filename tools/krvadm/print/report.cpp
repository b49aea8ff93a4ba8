/*
 * Collects a command's results as keyed sections and renders them as aligned text or as JSON. A
 * report is filled first and then printed whole: each section is turned into JSON or text
 * according to the type its body holds, and the result goes out in one write. Series and single
 * lines use the same renderers, but write and flush at each call. Text for people passes through
 * shown or humanText, which escape control characters; JSON is built from the values themselves.
 */
#include "print/report.h"

#include <algorithm>

#include <fmt/format.h>

#include "print/output.h"
#include "print/table_layout.h"

namespace krvadm {

// Sections are printed in the order they were added, and each adder returns the report so that
// calls can be chained. Keys must differ within a report, because in keyed JSON a repeated key
// replaces the earlier section.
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

Report &Report::text(std::string key, std::string title, std::string text) {
    sections_.push_back({std::move(key), std::move(title), Text{std::move(text)}});
    return *this;
}

namespace {

using Json = nlohmann::ordered_json;

// The ordered JSON type keeps the fields in the record's order; a repeated key keeps its first
// place but takes the last value.
Json jsonRecord(const Record &record) {
    Json out = Json::object();
    for (const auto &f : record)
        out[f.key] = jsonOf(f.value);
    return out;
}

// Cells belong to columns by position. With three columns and a row of two cells the third member
// is null, so every object has the same members; cells past the last column are ignored.
Json jsonTable(const Table &table) {
    Json out = Json::array();
    for (const auto &row : table.rows) {
        Json item = Json::object();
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
    if (auto *text = std::get_if<Text>(&section.body))
        return jsonOf(text->text);
    // The only body type left is the list of records; a new type in Section's variant needs its
    // own branch above, and one in humanSection, or std::get throws here.
    Json out = Json::array();
    for (const auto &r : std::get<std::vector<Record>>(section.body))
        out.push_back(jsonRecord(r));
    return out;
}

// What people see of a value: its text, escaped for the terminal.
std::string shown(const Value &value) { return terminalSafe(textOf(value)); }

// The longest label sets the column. With labels "Type" and "Node WWN" the width is 8, each label
// and its colon are padded to 9, and after two blanks the values line up.
void humanRecord(const Record &record, std::string &out) {
    std::size_t width = 0;
    for (const auto &f : record)
        width = std::max(width, f.label.size());
    for (const auto &f : record)
        out += fmt::format("{:<{}}  {}\n", f.label + ":", width + 1, shown(f.value));
}

void humanTable(const Table &table, std::string &out) {
    Lines lines = layOut(table);
    addCells(lines.header, lines.widths, out);
    for (const auto &line : lines.cells)
        addCells(line, lines.widths, out);
}

// Each line escaped on its own, so that the line breaks stay.
void humanText(const Text &text, std::string &out) {
    // "a\nb\n" gives two lines: the last break moves start to the end of the text, so no empty
    // line follows. A last line without a break gets one, and empty text prints nothing.
    std::size_t start = 0;
    while (start < text.text.size()) {
        std::size_t end = text.text.find('\n', start);
        if (end == std::string::npos)
            end = text.text.size();
        out += terminalSafe(std::string_view(text.text).substr(start, end - start)) + "\n";
        start = end + 1;
    }
}

void humanSection(const Section &section, bool titled, std::string &out) {
    if (titled && !section.title.empty())
        out += section.title + "\n";
    if (auto *r = std::get_if<Record>(&section.body))
        humanRecord(*r, out);
    else if (auto *t = std::get_if<Table>(&section.body))
        humanTable(*t, out);
    else if (auto *text = std::get_if<Text>(&section.body))
        humanText(*text, out);
    else {
        // The blank line goes before each record but the first, so none trails the list.
        bool first = true;
        for (const auto &r : std::get<std::vector<Record>>(section.body)) {
            if (!first)
                out += "\n";
            first = false;
            humanRecord(r, out);
        }
    }
}

} // namespace

void print(const Report &report, Format format) {
    const auto &sections = report.sections();
    std::string out;
    if (format == Format::Json) {
        Json json;
        // isKeyed is true for any number of sections but one, so front() always has a section
        // here; a report without sections prints an empty object.
        if (!report.isKeyed()) {
            json = jsonSection(sections.front());
        } else {
            json = Json::object();
            for (const auto &s : sections)
                json[s.key] = jsonSection(s);
        }
        // Device text may hold bytes that are no UTF-8. With the default handler dump would throw
        // on them; replace puts U+FFFD in their place.
        out = json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    } else {
        // A lone section is printed without its title.
        bool titled = sections.size() > 1;
        for (std::size_t i = 0; i < sections.size(); ++i) {
            if (i)
                out += "\n";
            humanSection(sections[i], titled, out);
        }
    }
    writeResults(out);
    flushResults();
}

// The page length is read once, so a terminal resized later keeps the old header spacing.
SeriesPrinter::SeriesPrinter(Format format, bool terminal)
    : format_(format), terminal_(terminal), pageLines_(terminalPageLines()) {}

bool SeriesPrinter::print(const Record &sample, const std::string &rowsKey, const Table &rows) {
    std::string out;
    if (format_ == Format::Json) {
        Json json = jsonRecord(sample);
        // Set after the sample's own fields, so the rows come last in the object; rowsKey must
        // differ from the field keys or it replaces one.
        json[rowsKey] = jsonTable(rows);
        out = json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    } else {
        Table lines{{}, {}};
        // What is common to the sample but its first field (its time) is
        // the first to leave a table that does not fit.
        constexpr int kSampleRank = 5;
        // The column list is still empty only for the first field, which gets rank 0 and always
        // stays; the others get rank 5 and leave before row columns of a lower rank.
        for (const auto &f : sample)
            lines.columns.push_back({f.key, f.label, true, true, lines.columns.empty() ? 0 : kSampleRank});
        lines.columns.insert(lines.columns.end(), rows.columns.begin(), rows.columns.end());
        // The sample's values are repeated on every row. A sample without rows therefore prints
        // nothing for people, while JSON still has its object with an empty array.
        for (const auto &row : rows.rows) {
            std::vector<Value> line;
            for (const auto &f : sample)
                line.push_back(f.value);
            line.insert(line.end(), row.begin(), row.end());
            lines.add(std::move(line));
        }
        // The first layout is handed back to layOut so that later samples keep its columns; the
        // loop below relies on this when it pairs the widths by index.
        Lines text = layOut(lines, first_ ? &*first_ : nullptr);
        if (!first_)
            first_ = text;
        // Widths only grow: a column 4 wide that once needs 6 stays at 6, so later lines do not
        // jump back.
        for (std::size_t i = 0; i < first_->widths.size(); ++i)
            first_->widths[i] = std::max(first_->widths[i], text.widths[i]);
        // On a terminal of 24 lines the header and 23 rows fill a page: at 23 the sum reaches 24
        // and the next row gets a new header. Elsewhere the count never returns to 0 after the
        // first row, so the header appears once.
        bool header = sinceHeader_ == 0 || (terminal_ && sinceHeader_ + 1 >= pageLines_);
        for (const auto &line : text.cells) {
            if (header) {
                addCells(first_->header, first_->widths, out);
                sinceHeader_ = 0;
                header = false;
            }
            addCells(line, first_->widths, out);
            ++sinceHeader_;
            // Only noted here and written before the next row, so that no header is left without a
            // row under it.
            header = terminal_ && sinceHeader_ + 1 >= pageLines_;
        }
    }
    writeResults(out);
    return flushResults();
}

bool printLine(const Record &record, Format format) {
    std::string line;
    if (format == Format::Json) {
        line = jsonRecord(record).dump(-1, ' ', false, Json::error_handler_t::replace);
    } else {
        for (const auto &f : record)
            line += (line.empty() ? "" : "  ") + shown(f.value);
    }
    writeResults(line + "\n");
    return flushResults();
}

} // namespace krvadm

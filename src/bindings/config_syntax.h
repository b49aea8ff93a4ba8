// The syntax of the driver configuration file: line classes, binding
// entries and the texts the library writes. Lines are string_views over the
// file's text, newline included; nothing here touches a file.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvan/bindings.h"

namespace korvan::cfg {

inline constexpr std::string_view kEntryMark = ":ravn";
inline constexpr char kTargetMark = 't';
inline constexpr std::size_t kWwnDigits = 16;
inline constexpr std::size_t kDidDigits = 6;
inline constexpr uint32_t kMaxTarget = KORVAN_BINDING_TARGETS - 1;
inline constexpr std::string_view kFirstPrefix = " {";
inline constexpr std::string_view kOtherPrefix = "                             "; // 29 blanks
inline constexpr std::string_view kEntryEnd = ",\n";

// The three binding types, in the order the library appends missing tables.
inline constexpr uint32_t kBindingTypes[] = {HBA_BIND_TO_WWNN, HBA_BIND_TO_WWPN, HBA_BIND_TO_D_ID};

// One value for each binding type (any type other than WWNN and WWPN counts
// as D_ID, as in the entry form).
template <typename T> struct PerType {
    std::array<T, 3> values{};
    T &operator[](uint32_t type) {
        return values[type == HBA_BIND_TO_WWNN ? 0 : type == HBA_BIND_TO_WWPN ? 1 : 2];
    }
};

bool isComment(std::string_view line);
// 4, 2, 1 for the table the line starts, or 0.
uint32_t tableStart(std::string_view line);
bool isEndOfType(std::string_view line);
bool isEntryLine(std::string_view line);
// The line closes a table: no comment, and of the end-of-table class. A
// comment never closes a table.
bool closesTable(std::string_view line);
// Binding entry marks on a line (0 for a comment).
std::size_t entryMarks(std::string_view line);

// What the line classes say of one line, each test made once.
struct LineFacts {
    bool comment = false; // isComment (every other fact is then empty)
    bool closes = false;  // closesTable
    uint8_t start = 0;    // tableStart
    uint32_t marks = 0;   // entryMarks
};
// The length of the first line of `text`, newline included.
inline std::size_t firstLineLength(std::string_view text) {
    std::size_t newline = text.find('\n');
    return newline == std::string_view::npos ? text.size() : newline + 1;
}

// The first line of `text` (up to and with its newline, or all of it) and
// its facts, found in one pass over the line.
std::string_view firstLine(std::string_view text, LineFacts &facts);

// The decimal integer conversion of the file at `pos`: leading white space,
// an optional sign, digits; no digits give 0, values beyond the range
// saturate. Inline, as it runs for every entry of a long table.
inline int64_t decimalAt(std::string_view text, std::size_t pos) {
    auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (pos < text.size() && isSpace(text[pos]))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    uint64_t magnitude = 0;
    const uint64_t limit = negative ? uint64_t{INT64_MAX} + 1 : uint64_t{INT64_MAX};
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        uint64_t digit = static_cast<uint64_t>(text[pos] - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    if (!negative)
        return static_cast<int64_t>(magnitude);
    return magnitude > uint64_t{INT64_MAX} ? INT64_MIN : -static_cast<int64_t>(magnitude);
}

// Where an entry's instance number is read: as far past its first colon as
// the entry mark is long, whatever stands between.
inline std::size_t instanceStart(std::size_t colon) { return colon + kEntryMark.size(); }

// The instance an entry names as parseEntry reads it (the number after the
// entry mark that follows the first colon), whether or not the rest parses;
// nullopt without a colon. An entry of another instance needs no parsing.
inline std::optional<int64_t> entryInstance(std::string_view text) {
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    return decimalAt(text, instanceStart(colon));
}

// Parses the entry of `text` with the parser of the table's type.
std::optional<CfgBinding> parseEntry(uint32_t type, std::string_view text);

// Whether two parsed entries bind the same value of one instance to the
// same target.
bool sameBinding(const CfgBinding &a, const CfgBinding &b);

// The table's head, empty form and closing texts.
std::string_view headOf(uint32_t type);
std::string_view emptyFormOf(uint32_t type);
std::string_view closingLine();

// The quoted entry text "<value>:ravn<instance>t<target>" as the library
// writes it, quotes included; `signedTarget` prints the target as a signed
// number (the removal's match text).
std::string quotedEntry(const HBA_FCPBINDINGENTRY2 &entry, uint32_t instance, bool signedTarget);

// The entry line formatBinding writes: prefix, quoted entry, ",\n".
std::string entryLine(const HBA_FCPBINDINGENTRY2 &entry, uint32_t instance, bool first);

// The byte of two hexadecimal digits (a character that is none counts 0).
uint8_t byteOf(char high, char low);

// `text` from its first double quote on (all of it when it has none).
std::string_view fromQuote(std::string_view text);

// Calls fn(text) for each double-quoted text of the line that holds an entry
// mark, quotes included (an unclosed quote runs to the end of the line).
template <typename Fn> void forEachQuotedEntry(std::string_view line, Fn &&fn) {
    std::size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r'))
        --end;
    std::size_t pos = 0;
    while (pos < end) {
        std::size_t open = line.find('"', pos);
        if (open == std::string_view::npos || open >= end)
            return;
        std::size_t close = line.find('"', open + 1);
        std::size_t stop = (close == std::string_view::npos || close >= end) ? end : close + 1;
        std::string_view quoted = line.substr(open, stop - open);
        if (quoted.find(kEntryMark) != std::string_view::npos)
            fn(quoted);
        pos = stop;
    }
}

} // namespace korvan::cfg

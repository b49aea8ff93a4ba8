// Line classes, the entry parsers and the entry formatter of the driver
// configuration file.
#include "bindings/config_syntax.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bindings/common.h"

extern "C" {
// The WWNN, WWPN and D_ID heads open a table that goes on over further lines. Each one holds its
// type's start mark, so tableStart recognises it when the file is read back.
const char pTagWWNN[] = "char *ravn_fcp_bind_WWNN[]=";
const char pTagWWPN[] = "char *ravn_fcp_bind_WWPN[]=";
const char pTagDID[] = "char *ravn_fcp_bind_DID[]=";
// An empty table fits on one line: it carries the start mark as well as '0', '}' and ';', so the
// same line both starts and closes the table.
const char pNoTagWWNN[] = "char *ravn_fcp_bind_WWNN[] = {0};";
const char pNoTagWWPN[] = "char *ravn_fcp_bind_WWPN[] = {0};";
const char pNoTagDID[] = "char *ravn_fcp_bind_DID[]  = {0};";
// The 0 ends the array and, together with '}' and ';', makes closesTable accept this line.
const char pPBNull[] = "                            0};\n";
}

namespace korvan::cfg {

namespace {

// The start mark ends at the '[', so one mark matches both the head and the empty form, whatever
// the spacing after the brackets.
struct TableKind {
    uint32_t type;
    std::string_view startMark;
    std::string_view head;
    std::string_view emptyForm;
};

// One of the exported texts, without reading it.
template <std::size_t N> constexpr std::string_view textOf(const char (&text)[N]) { return {text, N - 1}; }

// In the order the start test looks for them.
constexpr std::array<TableKind, 3> kTableKinds = {{
    {HBA_BIND_TO_WWNN, "*ravn_fcp_bind_WWNN[", textOf(pTagWWNN), textOf(pNoTagWWNN)},
    {HBA_BIND_TO_WWPN, "*ravn_fcp_bind_WWPN[", textOf(pTagWWPN), textOf(pNoTagWWPN)},
    {HBA_BIND_TO_D_ID, "*ravn_fcp_bind_DID[", textOf(pTagDID), textOf(pNoTagDID)},
}};

const TableKind &kindOf(uint32_t type) {
    for (const auto &kind : kTableKinds)
        if (kind.type == type)
            return kind;
    return kTableKinds.back(); // every other type is written in the D_ID form
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
bool contains(std::string_view text, char c) { return text.find(c) != std::string_view::npos; }

constexpr std::array<int8_t, 256> kHexDigits = [] {
    std::array<int8_t, 256> digits{};
    // Digit value 0 is valid, so characters that are no hexadecimal digit need -1 to stand apart
    // from '0'.
    for (auto &d : digits)
        d = -1;
    for (int c = '0'; c <= '9'; ++c)
        digits[c] = static_cast<int8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        digits[c] = static_cast<int8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c)
        digits[c] = static_cast<int8_t>(c - 'A' + 10);
    return digits;
}();

// Where char is signed, bytes from 0x80 up are negative; the cast keeps the index within 0 to 255.
int hexDigit(char c) { return kHexDigits[static_cast<unsigned char>(c)]; }

} // namespace

namespace {

// A target id beyond 32 bits (or negative) can name no target: it is kept
// as the highest value, which every operation passes over.
uint32_t targetValue(int64_t value) {
    return value < 0 || value > int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<uint32_t>(value);
}

// Steps shared by both entry forms; `digits` is 16 or 6. Fills the value's
// digits, instance and target.
bool parseCommon(std::string_view text, std::size_t digits, std::string_view &value, int64_t &instance,
                 uint32_t &target) {
    std::size_t quote = text.find('"');
    std::size_t colon = text.find(':');
    if (quote == std::string_view::npos || colon == std::string_view::npos || colon < quote ||
        colon - quote - 1 != digits)
        return false;
    value = text.substr(quote + 1, digits);
    for (char c : value)
        if (hexDigit(c) < 0)
            return false;
    std::size_t number = instanceStart(colon);
    std::size_t t = number < text.size() ? text.find(kTargetMark, number) : std::string_view::npos;
    if (t == std::string_view::npos)
        return false;
    instance = decimalAt(text, number);
    target = targetValue(decimalAt(text, t + 1));
    return true;
}

} // namespace

bool isComment(std::string_view line) {
    for (char c : line)
        if (c != ' ' && c != '\t')
            return c == '#';
    // An empty line, or one of blanks and tabs only, is no comment. A newline counts as an
    // ordinary character above and gives false as well.
    return false;
}

namespace {

constexpr std::string_view kStartStem = "*ravn_fcp_bind_";

// The first kind (in test order) whose start mark the line holds. Every
// start mark begins with the same stem, so the line is searched for the
// stem alone.
uint32_t startOfText(std::string_view line) {
    // Holds the lowest index matched so far. The inner loop tries only kinds before it, so a later
    // match on the line can replace it only with a kind that is earlier in test order; the array's
    // size means no match.
    std::size_t best = kTableKinds.size();
    for (std::size_t at = line.find(kStartStem); at != std::string_view::npos; at = line.find(kStartStem, at + 1))
        for (std::size_t k = 0; k < best; ++k)
            if (line.substr(at).starts_with(kTableKinds[k].startMark))
                best = k;
    return best < kTableKinds.size() ? kTableKinds[best].type : 0;
}

std::size_t marksOfText(std::string_view line) {
    std::size_t count = 0;
    for (std::size_t pos = line.find(kEntryMark); pos != std::string_view::npos;
         pos = line.find(kEntryMark, pos + kEntryMark.size()))
        ++count;
    return count;
}

} // namespace

uint32_t tableStart(std::string_view line) { return isComment(line) ? 0 : startOfText(line); }

// The three characters may stand anywhere and in any order, and comments are not excluded here;
// closesTable adds that test.
bool isEndOfType(std::string_view line) { return contains(line, '0') && contains(line, '}') && contains(line, ';'); }

bool isEntryLine(std::string_view line) { return !isComment(line) && contains(line, kEntryMark); }

bool closesTable(std::string_view line) { return !isComment(line) && isEndOfType(line); }

std::size_t entryMarks(std::string_view line) { return isComment(line) ? 0 : marksOfText(line); }

namespace {

// The bytes the line classes look for, after the leading blanks; the last
// three need a closer look where they stand.
enum ByteClass : uint8_t { kZero = 1, kBrace = 2, kSemicolon = 4, kNewline = 8, kStar = 16, kColon = 32 };

// Bytes not listed have class 0, so scanBytewise passes over them without a further test.
constexpr std::array<uint8_t, 256> kByteClasses = [] {
    std::array<uint8_t, 256> classes{};
    classes['\n'] = kNewline;
    classes['0'] = kZero;
    classes['}'] = kBrace;
    classes[';'] = kSemicolon;
    classes['*'] = kStar;
    classes[':'] = kColon;
    return classes;
}();

// The kinds (bit k for kTableKinds[k]) whose start mark begins `text`.
unsigned startKindsAt(std::string_view text) {
    // Testing the common stem first rejects other '*' characters with a single comparison.
    unsigned kinds = 0;
    if (text.starts_with(kStartStem))
        for (std::size_t k = 0; k < kTableKinds.size(); ++k)
            if (text.starts_with(kTableKinds[k].startMark))
                kinds |= 1u << k;
    return kinds;
}

// What one pass over the first line of a text finds: the line's length, and
// its facts (the start marks as kinds, and each end-of-table byte as a mask
// that is not zero where the line holds that byte).
struct Scan {
    // Counts the newline when there is one, so the next line begins exactly this many bytes
    // further on.
    std::size_t length = 0;
    bool comment = false;
    unsigned kinds = 0;
    uint32_t marks = 0;
    unsigned zero = 0, brace = 0, semicolon = 0;
};

// A '*' or ':' at `at`, which may begin a start mark or an entry mark. The
// marks hold no newline, so one that begins on the line ends on it.
void noteMark(std::string_view text, std::size_t at, Scan &scan) {
    // The view runs to the end of the whole text, not of a sixteen-byte block, so a mark that
    // crosses from one block into the next is still recognised whole.
    std::string_view rest(text.data() + at, text.size() - at);
    if (rest.front() == '*')
        scan.kinds |= startKindsAt(rest);
    else if (rest.starts_with(kEntryMark))
        ++scan.marks;
}

// The line is a comment from `at` on: it runs to its newline.
void commentFrom(std::string_view text, std::size_t at, Scan &scan) {
    scan.comment = true;
    scan.length = at + firstLineLength(text.substr(at));
}

// A byte at a time.
[[maybe_unused]] Scan scanBytewise(std::string_view text) {
    Scan scan;
    std::size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
    // Only the first character that is neither blank nor tab can make a comment; a '#' further
    // along the line is ordinary text.
    if (pos < text.size() && text[pos] == '#') {
        commentFrom(text, pos, scan);
        return scan;
    }
    for (; pos < text.size(); ++pos) {
        uint8_t c = kByteClasses[static_cast<unsigned char>(text[pos])];
        if (c == kNewline) {
            scan.length = pos + 1;
            return scan;
        }
        scan.zero |= c & kZero;
        scan.brace |= c & kBrace;
        scan.semicolon |= c & kSemicolon;
        if (c & (kStar | kColon))
            noteMark(text, pos, scan);
    }
    scan.length = text.size();
    return scan;
}

#if defined(__SSE2__)
// Sixteen bytes at a time, a bit of each mask for each byte. The last bytes
// are taken in a block padded with NUL, which is none of the bytes looked for.
constexpr std::size_t kBlock = sizeof(__m128i);

// A '0' matters only on a line that holds the other two bytes of the
// end-of-table class, which few lines do.
Scan withZero(std::string_view text, Scan scan) {
    if (scan.brace && scan.semicolon)
        scan.zero = std::memchr(text.data(), '0', scan.length) != nullptr;
    return scan;
}

// The bytes that may begin a mark or a comment, the bytes of the
// end-of-table class other than '0', and the newline, in one mask: setting
// bits 0 and 4 makes '*', '+', ':' and ';' all ';'.
unsigned flaggedBytes(__m128i block) {
    auto equal = [&](char c) { return _mm_cmpeq_epi8(block, _mm_set1_epi8(c)); };
    __m128i marks = _mm_cmpeq_epi8(_mm_or_si128(block, _mm_set1_epi8(0x11)), _mm_set1_epi8(';'));
    __m128i others = _mm_or_si128(_mm_or_si128(equal('}'), equal('\n')), equal('#'));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(marks, others)));
}

// A flagged byte at `at` other than the newline, looked at where it stands;
// '+' is none of the bytes looked for.
void noteFlagged(std::string_view text, std::size_t at, Scan &scan) {
    switch (text[at]) {
    case '}':
        scan.brace = 1;
        break;
    case ';':
        scan.semicolon = 1;
        break;
    case '*':
    case ':':
        noteMark(text, at, scan);
        break;
    case '#':
        // Only blanks and tabs before it: the line is a comment.
        if (text.find_first_not_of(" \t") == at)
            commentFrom(text, at, scan);
        break;
    }
}

// Sixteen bytes at a time: the flagged bytes of a block are taken in order
// up to the newline. The last bytes are taken in a block padded with NUL,
// which is none of the bytes looked for.
Scan scanBlocks(std::string_view text) {
    Scan scan;
    scan.length = text.size(); // unless a newline ends the line first
    alignas(kBlock) char tail[kBlock];
    for (std::size_t base = 0; base < text.size(); base += kBlock) {
        const char *at = text.data() + base;
        std::size_t left = text.size() - base;
        if (left < kBlock) {
            std::memset(tail, 0, sizeof tail);
            std::memcpy(tail, at, left);
            at = tail;
        }
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        for (unsigned found = flaggedBytes(block); found != 0; found &= found - 1) {
            std::size_t byte = base + static_cast<std::size_t>(__builtin_ctz(found));
            if (text[byte] == '\n') {
                scan.length = byte + 1;
                return withZero(text, scan);
            }
            noteFlagged(text, byte, scan);
            if (scan.comment)
                return scan;
        }
    }
    return withZero(text, scan);
}
#endif

} // namespace

std::string_view firstLine(std::string_view text, LineFacts &facts) {
#if defined(__SSE2__)
    Scan scan = scanBlocks(text);
#else
    Scan scan = scanBytewise(text);
#endif
    facts = {};
    facts.comment = scan.comment;
    if (!scan.comment) {
        // The first kind in table order wins, as in startOfText, so firstLine and tableStart agree
        // on a line that holds several start marks.
        for (std::size_t k = 0; k < kTableKinds.size() && facts.start == 0; ++k)
            if (scan.kinds & (1u << k))
                facts.start = static_cast<uint8_t>(kTableKinds[k].type);
        // Each mask is tested on its own: the bits stand for positions, so combining the masks
        // with & would be zero even on a line holding all three bytes.
        facts.closes = scan.zero && scan.brace && scan.semicolon;
        facts.marks = scan.marks;
    }
    // For an empty text this is an empty view, so a caller going through a file line by line must
    // stop at the end of the text itself.
    return std::string_view(text.data(), scan.length);
}

std::optional<CfgBinding> parseEntry(uint32_t type, std::string_view text) {
    CfgBinding out{};
    out.type = type;
    std::string_view value;
    bool did = type == HBA_BIND_TO_D_ID;
    if (!parseCommon(text, did ? kDidDigits : kWwnDigits, value, out.instance, out.target))
        return std::nullopt;
    // Every digit is hexadecimal: parseCommon has checked them.
    for (std::size_t i = 0; i < value.size(); i += 2) {
        auto byte = static_cast<uint8_t>((hexDigit(value[i]) << 4) | hexDigit(value[i + 1]));
        if (did)
            out.did = (out.did << 8) | byte;
        else
            out.wwn[i / 2] = byte;
    }
    return out;
}

bool sameBinding(const CfgBinding &a, const CfgBinding &b) {
    return a.type == b.type && a.instance == b.instance && a.target == b.target && a.did == b.did &&
           std::memcmp(a.wwn, b.wwn, sizeof a.wwn) == 0;
}

std::string_view headOf(uint32_t type) { return kindOf(type).head; }
std::string_view emptyFormOf(uint32_t type) { return kindOf(type).emptyForm; }
std::string_view closingLine() { return textOf(pPBNull); }

namespace {

// `value` in lower-case hexadecimal digits, at least `digits` of them.
void appendHex(std::string &text, uint32_t value, std::size_t digits) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    // Eight digits are the most a 32-bit value can need. They are gathered lowest first and
    // appended in reverse.
    char out[8];
    std::size_t n = 0;
    // The body runs at least once, so zero still gives one digit. Padding then completes it: 5
    // with two digits wanted becomes 05.
    do {
        out[n++] = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    text.append(digits > n ? digits - n : 0, '0');
    while (n > 0)
        text += out[--n];
}

} // namespace

std::string quotedEntry(const HBA_FCPBINDINGENTRY2 &entry, uint32_t instance, bool signedTarget) {
    // Any type other than WWPN and WWNN leaves this null and is written by its FcId, in line with
    // kindOf.
    const HBA_WWN *wwn = entry.type == HBA_BIND_TO_WWPN   ? &entry.FcpId.PortWWN
                         : entry.type == HBA_BIND_TO_WWNN ? &entry.FcpId.NodeWWN
                                                          : nullptr;
    std::string text = "\"";
    text.reserve(KORVAN_MATCH_TEXT_SIZE);
    if (wwn) {
        for (uint8_t byte : wwn->wwn)
            appendHex(text, byte, 2);
    } else {
        // Six digits are a minimum, not a limit: an FcId above 0xffffff is written with more, and
        // parseEntry would then refuse the text.
        appendHex(text, entry.FcpId.FcId, kDidDigits);
    }
    uint32_t target = entry.ScsiId.ScsiTargetNumber;
    text += kEntryMark;
    text += std::to_string(instance);
    text += kTargetMark;
    // The two forms differ only from 2^31 up: 0xFFFFFFFF is printed as -1 when signed and as
    // 4294967295 otherwise.
    text += signedTarget ? std::to_string(static_cast<int32_t>(target)) : std::to_string(target);
    text += '"';
    return text;
}

std::string entryLine(const HBA_FCPBINDINGENTRY2 &entry, uint32_t instance, bool first) {
    std::string line(first ? kFirstPrefix : kOtherPrefix);
    line += quotedEntry(entry, instance, false);
    line += kEntryEnd;
    return line;
}

uint8_t byteOf(char high, char low) {
    auto half = [](char c) { return hexDigit(c) < 0 ? 0 : hexDigit(c); };
    return static_cast<uint8_t>((half(high) << 4) | half(low));
}

std::string_view fromQuote(std::string_view text) {
    std::size_t quote = text.find('"');
    return quote == std::string_view::npos ? text : text.substr(quote);
}

} // namespace korvan::cfg

namespace {
// A null line is treated as an empty one, so the exported functions below answer false, 0 or
// failure for it.
std::string_view lineOf(const char *line) { return line ? std::string_view(line) : std::string_view(); }
} // namespace

extern "C" bool IsCommentLine(const char *line) { return korvan::cfg::isComment(lineOf(line)); }
extern "C" uint32_t IsBindingStatement(const char *line) { return korvan::cfg::tableStart(lineOf(line)); }
extern "C" bool IsEndOfType(const char *line) { return korvan::cfg::isEndOfType(lineOf(line)); }
extern "C" bool IsValidAixBinding(const char *line) { return korvan::cfg::isEntryLine(lineOf(line)); }

// Returns 0 on success and 1 on failure; the outputs are written only on success. The WWPN type
// merely selects the sixteen-digit form, so WWNN entries parse the same way. `wwn` needs room for
// eight bytes.
extern "C" int ParseWWNBinding(const char *line, int64_t *instance, uint8_t wwn[8], uint32_t *target) {
    auto entry = korvan::cfg::parseEntry(HBA_BIND_TO_WWPN, lineOf(line));
    if (!entry || !instance || !wwn || !target)
        return 1;
    *instance = entry->instance;
    std::memcpy(wwn, entry->wwn, sizeof entry->wwn);
    *target = entry->target;
    return 0;
}

// The same contract as ParseWWNBinding, for the six-digit form.
extern "C" int ParseDidBinding(const char *line, int64_t *instance, uint32_t *did, uint32_t *target) {
    auto entry = korvan::cfg::parseEntry(HBA_BIND_TO_D_ID, lineOf(line));
    if (!entry || !instance || !did || !target)
        return 1;
    *instance = entry->instance;
    *did = entry->did;
    *target = entry->target;
    return 0;
}

extern "C" uint8_t byteValue(const char *digits) {
    if (!digits || !digits[0])
        return 0;
    // For a one-character string digits[1] is the terminating NUL, which counts as 0: "a" gives
    // 0xa0.
    return korvan::cfg::byteOf(digits[0], digits[1]);
}

extern "C" void formatBinding(uint32_t adapter, const HBA_FCPBINDINGENTRY2 *entry, char *out, size_t size,
                              int first) {
    if (!out || size == 0)
        return;
    // Set before the other checks, so whenever nothing can be formatted the caller finds an empty
    // string rather than old content.
    out[0] = '\0';
    if (!entry || adapter >= KORVAN_MAX_ADAPTERS)
        return;
    // The adapter was checked above because ownInstance indexes the adapter table with it. Only
    // the value 1 selects the first-entry prefix; any other number gives the blank one.
    std::string line = korvan::cfg::entryLine(*entry, korvan::bindings::ownInstance(adapter), first == 1);
    // Strictly less leaves room for the terminating NUL. A line that does not fit is left out
    // whole, since a cut entry would not be valid in the file.
    if (line.size() < size)
        std::memcpy(out, line.c_str(), line.size() + 1);
}

extern "C" int wwnCmp(const uint8_t *a, const uint8_t *b) {
    // Tells only equal (0) from different (1) and gives no order, so it cannot serve for sorting.
    // Both pointers must be non-null and lead to a full WWN.
    return std::memcmp(a, b, sizeof(HBA_WWN::wwn)) == 0 ? 0 : 1;
}

/*
 * Decodes raw SCSI answers into small structures and names, and parses the LUN argument.
 * Multi-byte numbers are read through readBig, most significant byte first, and the parsers check
 * the length before they touch a byte. Data that is too short gives an empty optional, an empty
 * list or default fields, never an exception. Codes without a name are shown as hex, and sizes
 * pass from the capacity parsers through capacityText to humanBytes.
 */
#include "print/scsi_decode.h"

#include <algorithm>
#include <array>
#include <charconv>

#include <fmt/format.h>

namespace krvadm {

namespace {

constexpr std::size_t kLunSize = 8;
constexpr std::size_t kLunListHeader = 8;
constexpr std::size_t kCapacity10Size = 8;
constexpr uint64_t kLastLba10 = 0xFFFFFFFF;
constexpr uint8_t kNoDevice = 0x1F;
// Direct access, write-once, CD/DVD, optical memory, simplified direct
// access and zoned block devices.
constexpr uint8_t kBlockTypes[] = {0x00, 0x04, 0x05, 0x07, 0x0E, 0x14};

struct Named {
    uint8_t code;
    const char *name;
};

constexpr Named kPeripheralTypes[] = {
    {0x00, "disk"},           {0x01, "tape"},      {0x02, "printer"},        {0x03, "processor"},
    {0x04, "write-once"},     {0x05, "cd/dvd"},    {0x07, "optical memory"}, {0x08, "medium changer"},
    {0x0C, "storage array"},  {0x0D, "enclosure"}, {0x0E, "simplified disk"}, {0x1F, "no device"},
};

constexpr Named kStatuses[] = {
    {0x00, "GOOD"},        {0x02, "CHECK CONDITION"},      {0x04, "CONDITION MET"}, {0x08, "BUSY"},
    {0x18, "RESERVATION CONFLICT"}, {0x28, "TASK SET FULL"}, {0x30, "ACA ACTIVE"},    {0x40, "TASK ABORTED"},
};

// Indexed directly by the four-bit sense key, so it must keep 16 entries in code order.
constexpr std::array<const char *, 16> kSenseKeys = {
    "NO SENSE",        "RECOVERED ERROR", "NOT READY",       "MEDIUM ERROR",
    "HARDWARE ERROR",  "ILLEGAL REQUEST", "UNIT ATTENTION",  "DATA PROTECT",
    "BLANK CHECK",     "VENDOR SPECIFIC", "COPY ABORTED",    "ABORTED COMMAND",
    "EQUAL",           "VOLUME OVERFLOW", "MISCOMPARE",      "COMPLETED",
};

struct AdditionalSense {
    uint8_t asc, ascq;
    const char *name;
};

// Only common pairs are listed; describeSense prints the numbers in any case, so a missing pair
// loses just its words.
constexpr AdditionalSense kAdditionalSense[] = {
    {0x04, 0x00, "LOGICAL UNIT NOT READY"},
    {0x20, 0x00, "INVALID COMMAND OPERATION CODE"},
    {0x21, 0x00, "LOGICAL BLOCK ADDRESS OUT OF RANGE"},
    {0x24, 0x00, "INVALID FIELD IN CDB"},
    {0x25, 0x00, "LOGICAL UNIT NOT SUPPORTED"},
    {0x28, 0x00, "NOT READY TO READY CHANGE, MEDIUM MAY HAVE CHANGED"},
    {0x29, 0x00, "POWER ON, RESET, OR BUS DEVICE RESET OCCURRED"},
    {0x3A, 0x00, "MEDIUM NOT PRESENT"},
};

// A code without an entry keeps its number: peripheral type 0x06 reads "type 0x06".
template <std::size_t N> std::string nameOf(const Named (&table)[N], uint8_t code, const char *unknown) {
    for (const Named &n : table)
        if (n.code == code)
            return n.name;
    return fmt::format("{} 0x{:02x}", unknown, code);
}

// The Linux numbering of LUNs.
uint64_t fcpLunOfOsLun(uint64_t osLun) {
    // Reverses the order of the four 16-bit groups. OS LUN 131073 is 0x00020001: group 0 (1) moves
    // to bit 48 and group 1 (2) to bit 32, which gives 0x0001000200000000.
    uint64_t out = 0;
    for (int group = 0; group < 4; ++group)
        out |= ((osLun >> (16 * group)) & 0xFFFF) << (48 - 16 * group);
    return out;
}

// Reads exactly `count` bytes of two hex digits each, with an optional colon between bytes. A
// single digit, a colon at either end, or text left over gives nothing.
std::optional<std::vector<uint8_t>> hexBytes(const std::string &text, std::size_t count) {
    std::vector<uint8_t> out;
    std::size_t pos = 0;
    while (pos < text.size() && out.size() < count) {
        if (!out.empty() && text[pos] == ':')
            ++pos;
        unsigned value = 0;
        // from_chars may stop after one digit without an error, so the end position is checked as
        // well.
        auto [end, error] = std::from_chars(text.data() + pos, text.data() + std::min(pos + 2, text.size()), value, 16);
        if (error != std::errc() || end != text.data() + pos + 2)
            return std::nullopt;
        out.push_back(static_cast<uint8_t>(value));
        pos += 2;
    }
    if (pos != text.size() || out.size() != count)
        return std::nullopt;
    return out;
}

} // namespace

// The prefix is tested first, then the colon, and what is left must be decimal. Only the decimal
// form is renumbered: "5" becomes 0x0005000000000000, while "0x5" is taken as the value 5. Signs,
// blanks, trailing characters and numbers past 64 bits are refused.
std::optional<uint64_t> parseLunText(const std::string &text) {
    if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) {
        uint64_t value = 0;
        auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
        if (error != std::errc() || end != text.data() + text.size() || text.size() == 2)
            return std::nullopt;
        return value;
    }
    if (text.find(':') != std::string::npos) {
        auto bytes = hexBytes(text, kLunSize);
        return bytes ? std::optional(readBig(*bytes)) : std::nullopt;
    }
    uint64_t number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return fcpLunOfOsLun(number);
}

// 00 00 02 00 reads as 512, and no bytes read as 0. Pass at most eight bytes: with more, the first
// ones are shifted out.
uint64_t readBig(std::span<const uint8_t> bytes) {
    uint64_t v = 0;
    for (uint8_t b : bytes)
        v = (v << 8) | b;
    return v;
}

std::string peripheralTypeName(uint8_t type) { return nameOf(kPeripheralTypes, type, "type"); }

std::string scsiStatusName(uint8_t status) { return nameOf(kStatuses, status, "status"); }

std::optional<Sense> parseSense(std::span<const uint8_t> sense) {
    constexpr uint8_t kResponseCodeMask = 0x7F;
    if (sense.empty())
        return std::nullopt;
    // The top bit of byte 0 is a flag and no part of the response code: 0xF0 is read as 0x70.
    uint8_t code = sense[0] & kResponseCodeMask;
    // Fixed format has the key in byte 2 and the additional codes in bytes 12 and 13, hence at
    // least 14 bytes; the descriptor format below has all three in bytes 1 to 3.
    if ((code == 0x70 || code == 0x71) && sense.size() >= 14)
        return Sense{static_cast<uint8_t>(sense[2] & 0x0F), sense[12], sense[13]};
    if ((code == 0x72 || code == 0x73) && sense.size() >= 4)
        return Sense{static_cast<uint8_t>(sense[1] & 0x0F), sense[2], sense[3]};
    return std::nullopt;
}

std::string describeSense(const Sense &sense) {
    // The mask keeps the index inside the table even for a Sense that parseSense did not build.
    std::string text = kSenseKeys[sense.key & 0x0F];
    for (const AdditionalSense &a : kAdditionalSense)
        if (a.asc == sense.asc && a.ascq == sense.ascq)
            text += std::string(", ") + a.name;
    return text + fmt::format(" (asc 0x{:02x}, ascq 0x{:02x})", sense.asc, sense.ascq);
}

std::vector<ReportedLun> parseLunList(std::span<const uint8_t> data) {
    std::vector<ReportedLun> out;
    if (data.size() < kLunListHeader)
        return out;
    // The header gives the list's length in bytes and may promise more than the buffer holds. A
    // length of 32 lists 4 LUNs, but 24 bytes of data have room for (24 - 8) / 8 = 2, so two are
    // returned.
    std::size_t listed = readBig(data.subspan(0, 4)) / kLunSize;
    std::size_t present = (data.size() - kLunListHeader) / kLunSize;
    for (std::size_t i = 0; i < std::min(listed, present); ++i) {
        std::span<const uint8_t> lun = data.subspan(kLunListHeader + i * kLunSize, kLunSize);
        ReportedLun r;
        r.fcpLun = readBig(lun);
        static constexpr const char *kMethods[] = {"peripheral", "flat", "logical unit", "extended"};
        // The top two bits of the first byte choose the addressing method, so the index is 0 to 3.
        r.addressing = kMethods[lun[0] >> 6];
        // Bytes 2 to 7 hold the deeper levels; when one of them is not zero, the address has no
        // single number.
        bool singleLevel = readBig(lun.subspan(2)) == 0;
        // Peripheral addressing has a plain number only on bus 0. Flat addressing spreads 14 bits
        // over two bytes: 41 2c is (0x01 << 8) | 0x2c = 300. Other addresses leave number empty.
        if (singleLevel && (lun[0] >> 6) == 0 && (lun[0] & 0x3F) == 0)
            r.number = lun[1];
        else if (singleLevel && (lun[0] >> 6) == 1)
            r.number = (uint64_t(lun[0] & 0x3F) << 8) | lun[1];
        out.push_back(std::move(r));
    }
    return out;
}

// Removes trailing blanks and NULs only; leading blanks and control characters stay, so escaping
// is left to the printing side.
std::string asciiField(std::span<const uint8_t> bytes) {
    std::string s(bytes.begin(), bytes.end());
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    return s;
}

std::span<const uint8_t> within(std::span<const uint8_t> data, std::size_t at, std::size_t n) {
    // Checked first because data.size() - at would wrap around for an offset past the end. With 34
    // bytes, at 32 and n 4, two bytes come back.
    if (at >= data.size())
        return {};
    return data.subspan(at, std::min(n, data.size() - at));
}

// Each field checks the length for itself, so a short answer still yields the fields it reaches;
// the texts beyond it are empty. Byte 0 holds two fields: 0x7F is type 0x1F with qualifier 3.
InquiryIdentity parseInquiry(std::span<const uint8_t> d) {
    InquiryIdentity id;
    id.peripheralType = d.empty() ? kNoDevice : d[0] & 0x1F;
    id.qualifier = d.empty() ? 0 : d[0] >> 5;
    id.vendor = asciiField(within(d, 8, 8));
    id.product = asciiField(within(d, 16, 16));
    id.revision = asciiField(within(d, 32, 4));
    id.removable = d.size() > 1 && (d[1] & 0x80) != 0;
    id.version = d.size() > 2 ? d[2] : 0;
    return id;
}

std::optional<Capacity> parseCapacity10(std::span<const uint8_t> d) {
    if (d.size() < kCapacity10Size)
        return std::nullopt;
    Capacity c;
    c.lastLba = readBig(d.subspan(0, 4));
    c.blockSize = readBig(d.subspan(4, 4));
    // The device reports the address of the last block, counted from 0, hence one more block. Both
    // inputs are 32-bit values, so neither the count nor the product can overflow 64 bits.
    c.blocks = c.lastLba + 1;
    c.bytes = c.blocks * c.blockSize;
    c.beyond = c.lastLba == kLastLba10;
    return c;
}

std::optional<Capacity> parseCapacity16(std::span<const uint8_t> d) {
    constexpr std::size_t kSize = 12; // the last LBA and the block length
    if (d.size() < kSize)
        return std::nullopt;
    Capacity c;
    c.lastLba = readBig(d.subspan(0, 8));
    c.blockSize = readBig(d.subspan(8, 4));
    c.blocks = c.lastLba + 1;
    c.bytes = c.blocks * c.blockSize;
    // A last LBA of all ones makes the block count wrap to 0, and a product that did not fit does
    // not divide back to the count. The block length is tested for 0 first because it is the
    // divisor.
    c.beyond = c.blocks == 0 || (c.blockSize != 0 && c.bytes / c.blockSize != c.blocks); // past 2^64 bytes
    return c;
}

// Expects the bare type as parseInquiry gives it, without the qualifier bits.
bool hasBlocks(uint8_t type) {
    return std::find(std::begin(kBlockTypes), std::end(kBlockTypes), type) != std::end(kBlockTypes);
}

std::string humanBytes(uint64_t bytes, Units units) {
    static constexpr const char *kBinary[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    static constexpr const char *kDecimal[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
    const char *const *names = units == Units::Binary ? kBinary : kDecimal;
    const double step = units == Units::Binary ? 1024 : 1000;
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // The bound stops at the last name, so both name tables must have the same length. 1536 bytes
    // are divided once: "1.50 KiB", or "1.54 kB" in decimal units.
    while (value >= step && unit + 1 < std::size(kBinary)) {
        value /= step;
        ++unit;
    }
    // Below one step the exact integer is printed, not the double, so 1023 reads "1023 bytes".
    return unit == 0 ? fmt::format("{} bytes", bytes) : fmt::format("{:.2f} {}", value, names[unit]);
}

std::string capacityText(const Capacity &c, Units units) {
    return (c.beyond ? "at least " : "") + humanBytes(c.bytes, units);
}

} // namespace krvadm

// Reading what SCSI targets answer, for people: INQUIRY data and pages,
// REPORT LUNS lists, READ CAPACITY data, sense data and statuses by name;
// and the argument that names a LUN.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace krvadm {

// A LUN argument as the 64-bit FCP LUN of the HBA API (FCP_LUN byte 0 most
// significant): a decimal OS LUN number, numbered as Linux numbers LUNs
// (its 16-bit groups fill the eight bytes two at a time, lowest group
// first: 5 is 00 05 00 00 00 00 00 00); eight bytes "41:2c:00:00:00:00:00:00"
// as REPORT LUNS lists them; or "0x412c000000000000".
std::optional<uint64_t> parseLunText(const std::string &text);

uint64_t readBig(std::span<const uint8_t> bytes);

// Names: "disk", "BUSY", "ILLEGAL REQUEST", "INVALID FIELD IN CDB".
std::string peripheralTypeName(uint8_t type);
std::string scsiStatusName(uint8_t status);

struct Sense {
    uint8_t key = 0, asc = 0, ascq = 0;
};
// Fixed or descriptor format; nothing when the bytes are no sense data.
std::optional<Sense> parseSense(std::span<const uint8_t> sense);
// "ILLEGAL REQUEST, INVALID FIELD IN CDB (asc 0x24, ascq 0x00)".
std::string describeSense(const Sense &sense);

// One LUN of a REPORT LUNS list.
struct ReportedLun {
    uint64_t fcpLun = 0;
    std::string addressing;      // "peripheral", "flat", "logical unit", "extended"
    std::optional<uint64_t> number; // the LUN of a single-level address
};
std::vector<ReportedLun> parseLunList(std::span<const uint8_t> data);

// Text the device reports in a fixed field, without its trailing blanks.
std::string asciiField(std::span<const uint8_t> bytes);
// Up to `n` bytes of `data` from `at`; fewer, or none, where it ends.
std::span<const uint8_t> within(std::span<const uint8_t> data, std::size_t at, std::size_t n);

// Who a LUN is, from standard INQUIRY data.
struct InquiryIdentity {
    uint8_t peripheralType = 0; // 0x1F when the data is empty
    uint8_t qualifier = 0;
    std::string vendor, product, revision;
    bool removable = false;
    uint8_t version = 0;
};
InquiryIdentity parseInquiry(std::span<const uint8_t> data);

// READ CAPACITY(10) data. A last LBA of 0xFFFFFFFF says the unit is larger
// than the command can tell (`beyond`): its size is at least what is given.
struct Capacity {
    uint64_t lastLba = 0;
    uint64_t blockSize = 0;
    uint64_t blocks = 0;
    uint64_t bytes = 0;
    bool beyond = false;
};
// Nothing when the data is shorter than its 8 bytes.
std::optional<Capacity> parseCapacity10(std::span<const uint8_t> data);
// READ CAPACITY(16) data; nothing when shorter than its first 12 bytes.
std::optional<Capacity> parseCapacity16(std::span<const uint8_t> data);
// Whether a peripheral type has blocks that READ CAPACITY counts (disks,
// optical memory, ...), unlike tapes and changers.
bool hasBlocks(uint8_t peripheralType);

enum class Units { Binary, Decimal };
// Binary units "10.00 GiB", or decimal "10.74 GB".
std::string humanBytes(uint64_t bytes, Units units = Units::Binary);
// The capacity in human units, "at least 2.20 TB" when the unit is larger.
std::string capacityText(const Capacity &capacity, Units units);

} // namespace krvadm

// The FCP information units the version 2 SCSI commands exchange: the
// FCP_CMND this library builds (multi-byte numbers most significant byte
// first) and the FCP_RSP it reads.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "korvan/scsi.h"

namespace korvan {

constexpr std::size_t kCdbSize = 16;
using Cdb = std::array<uint8_t, kCdbSize>;
using FcpCmnd = std::array<uint8_t, KORVAN_FCP_CMND_SIZE>;
using FcpRsp = std::array<uint8_t, KORVAN_FCP_RSP_SIZE>;

constexpr std::size_t kFcpRspStatus = 11;
constexpr std::size_t kFcpRspSense = 32;
constexpr uint8_t kScsiCheckCondition = 0x02;

// INQUIRY with CDB bytes 1 and 2 as given; the allocation length is the
// response size, at most the 65535 its two bytes can carry.
Cdb inquiryCdb(uint8_t cdb1, uint8_t cdb2, uint32_t responseSize);
// REPORT LUNS of every LUN, allocation length the response size.
Cdb reportLunsCdb(uint32_t responseSize);
// READ CAPACITY(10) of the whole unit.
Cdb readCapacityCdb();

// The FCP_CMND of a read command: FCP_LUN from the 64-bit LUN (its most
// significant byte first, so the value the target mappings report reaches
// the target unchanged), no task attribute or management flags, read data,
// the CDB, FCP_DL.
FcpCmnd buildFcpCmnd(uint64_t fcpLun, const Cdb &cdb, uint32_t dataLength);

// Big-endian numbers in wire formats.
inline void putBig(std::span<uint8_t> bytes, uint64_t value) {
    for (std::size_t i = bytes.size(); i-- > 0; value >>= 8)
        bytes[i] = static_cast<uint8_t>(value);
}

} // namespace korvan

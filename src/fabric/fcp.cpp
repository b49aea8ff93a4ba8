/*
 * Builds the 16-byte CDBs and wraps one of them in the FCP_CMND that carries it. The arrays start
 * zeroed, so a field that is not written here goes out as 0.
 */
#include "fabric/fcp.h"

#include <algorithm>

namespace korvan {

namespace {

constexpr uint8_t kOpInquiry = 0x12;
constexpr uint8_t kOpReportLuns = 0xA0;
constexpr uint8_t kOpReadCapacity10 = 0x25;
constexpr uint32_t kMaxInquiryAllocation = 0xFFFF;

constexpr std::size_t kFcpLunOffset = 0;
constexpr std::size_t kFcpLunSize = 8;
constexpr std::size_t kFlagsOffset = 11;
constexpr uint8_t kReadData = 0x02;
constexpr std::size_t kCdbOffset = 12;
constexpr std::size_t kDataLengthOffset = 28;

} // namespace

Cdb inquiryCdb(uint8_t cdb1, uint8_t cdb2, uint32_t responseSize) {
    Cdb cdb{kOpInquiry, cdb1, cdb2};
    // putBig keeps only the low bytes that fit, so without the cap a size of 65536 would go out as
    // 0; with it the field holds FF FF.
    putBig(std::span(cdb).subspan(3, 2), std::min(responseSize, kMaxInquiryAllocation));
    return cdb;
}

Cdb reportLunsCdb(uint32_t responseSize) {
    Cdb cdb{kOpReportLuns};
    // Four bytes hold the full 32-bit size, so no cap is needed here.
    putBig(std::span(cdb).subspan(6, 4), responseSize);
    return cdb;
}

Cdb readCapacityCdb() { return Cdb{kOpReadCapacity10}; }

FcpCmnd buildFcpCmnd(uint64_t fcpLun, const Cdb &cdb, uint32_t dataLength) {
    FcpCmnd cmnd{};
    std::span<uint8_t> c(cmnd);
    putBig(c.subspan(kFcpLunOffset, kFcpLunSize), fcpLun);
    cmnd[kFlagsOffset] = kReadData;
    std::copy(cdb.begin(), cdb.end(), cmnd.begin() + kCdbOffset);
    putBig(c.subspan(kDataLengthOffset, 4), dataLength);
    return cmnd;
}

} // namespace korvan

// The device server of a simulated target port.
#include "scsi/target.h"

#include <algorithm>
#include <string_view>

#include "scsi/luns.h"
#include "scsi/wire.h"

namespace pqdsim::scsi {

namespace {

constexpr uint8_t kSenseIllegalRequest = 0x05;
constexpr uint8_t kFixedSenseCurrent = 0x70;
constexpr std::size_t kFixedSenseSize = 18;
// The bytes that follow byte 7 of the sense data: 18 - 8 = 10.
constexpr uint8_t kSenseAdditionalLength = kFixedSenseSize - 8;

struct SenseCode {
    uint8_t asc, ascq;
};
constexpr SenseCode kInvalidOperationCode{0x20, 0x00};
constexpr SenseCode kInvalidFieldInCdb{0x24, 0x00};
constexpr SenseCode kLunNotSupported{0x25, 0x00};

// Sense-key specific bytes 15..17: valid, in the CDB, the byte (and bit).
constexpr uint8_t kSenseKeySpecificValid = 0x80;
constexpr uint8_t kSenseFieldInCdb = 0x40;
constexpr uint8_t kSenseBitPointerValid = 0x08;

constexpr uint8_t kPageSupportedPages = 0x00;
constexpr uint8_t kPageUnitSerialNumber = 0x80;
constexpr uint8_t kPageDeviceIdentification = 0x83;

constexpr std::size_t kStandardInquirySize = 36;
constexpr uint8_t kNoLogicalUnit = 0x7F; // peripheral qualifier 011b, type 1Fh
constexpr uint8_t kVersionSpc3 = 0x05;
constexpr uint8_t kHiSupFormat2 = 0x12;
constexpr uint8_t kCommandQueueing = 0x02;
constexpr uint8_t kRemovableMedium = 0x80;

constexpr uint8_t kCodeSetBinary = 0x01;
constexpr uint8_t kDesignatorNaa = 0x03;
constexpr uint8_t kAssociationTargetPort = 0x10;
constexpr uint8_t kProtocolIdentifierValid = 0x80;
constexpr uint8_t kProtocolFcp = 0x00;

constexpr std::size_t kReportLunsHeader = 8;
constexpr uint32_t kReportLunsMinimum = 16;
constexpr std::size_t kLunSize = 8;
constexpr uint8_t kSelectAll = 0x00, kSelectWellKnown = 0x01, kSelectAllWithWellKnown = 0x02;
constexpr uint64_t kLastLba10 = 0xFFFFFFFF;
constexpr uint8_t kPmi = 0x01;

// Builds the CHECK CONDITION answer that every rejection here returns. With the default cdbByte of
// -1, bytes 15..17 stay zero, so no field pointer is marked valid; byte 0 is a real position (the
// operation code) and does set it.
Answer checkCondition(SenseCode code, int cdbByte = -1, int bit = -1) {
    Answer a;
    a.status = kStatusCheckCondition;
    a.sense.assign(kFixedSenseSize, 0);
    a.sense[0] = kFixedSenseCurrent;
    a.sense[2] = kSenseIllegalRequest;
    a.sense[7] = kSenseAdditionalLength;
    a.sense[12] = code.asc;
    a.sense[13] = code.ascq;
    if (cdbByte >= 0) {
        // Byte 1, bit 4 gives 0x80 | 0x40 | 0x08 | 4 = 0xCC here and 00 01 in bytes 16..17; a
        // whole byte without a bit gives 0xC0.
        a.sense[15] = kSenseKeySpecificValid | kSenseFieldInCdb;
        if (bit >= 0)
            a.sense[15] |= kSenseBitPointerValid | static_cast<uint8_t>(bit);
        writeBig(std::span(a.sense).subspan(16, 2), static_cast<uint64_t>(cdbByte));
    }
    return a;
}

// Cuts the data to the allocation length but leaves the length fields inside it as they were
// built, so a caller with too little room still learns the full size. An allocation of 0 gives
// status GOOD with no data.
Answer withData(std::vector<uint8_t> data, uint64_t allocation) {
    if (data.size() > allocation)
        data.resize(allocation);
    Answer a;
    a.data = std::move(data);
    return a;
}

// Fills the field with spaces before copying, so a short text is padded and a long one is cut at
// `width`. The caller must have sized `out` to at least at + width.
void putText(std::vector<uint8_t> &out, std::size_t at, std::size_t width, std::string_view text) {
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(at), width, uint8_t{' '});
    std::copy_n(text.begin(), std::min(width, text.size()), out.begin() + static_cast<std::ptrdiff_t>(at));
}

bool isRemovable(uint32_t type) { return type == kPeripheralTape; }
bool isBlockDevice(uint32_t type) { return type == kPeripheralDisk; }

// Without a unit the answer keeps its full length, but byte 0 says that none is there and the
// three text fields stay blank.
std::vector<uint8_t> standardInquiry(const Lun *lun) {
    std::vector<uint8_t> d(kStandardInquirySize, 0);
    d[0] = lun ? static_cast<uint8_t>(lun->peripheralType) : kNoLogicalUnit;
    d[1] = lun && isRemovable(lun->peripheralType) ? kRemovableMedium : 0;
    d[2] = kVersionSpc3;
    d[3] = kHiSupFormat2;
    // Counts the bytes after byte 4: 36 - 5 = 31.
    d[4] = kStandardInquirySize - 5;
    d[7] = kCommandQueueing;
    putText(d, 8, 8, lun ? lun->vendor : "");
    putText(d, 16, 16, lun ? lun->product : "");
    putText(d, 32, 4, lun ? lun->revision : "");
    return d;
}

// A VPD page: its four-byte header and `body`.
std::vector<uint8_t> vpdPage(const Lun &lun, uint8_t page, const std::vector<uint8_t> &body) {
    std::vector<uint8_t> d{static_cast<uint8_t>(lun.peripheralType), page, 0, 0};
    // The page length leaves out the four header bytes, so a three-byte body is announced as 3 in
    // a page of seven bytes.
    writeBig(std::span(d).subspan(2, 2), body.size());
    d.insert(d.end(), body.begin(), body.end());
    return d;
}

void addDesignator(std::vector<uint8_t> &body, uint8_t protocolAndCodeSet, uint8_t kind,
                   std::span<const uint8_t> identifier) {
    body.insert(body.end(), {protocolAndCodeSet, kind, 0, static_cast<uint8_t>(identifier.size())});
    body.insert(body.end(), identifier.begin(), identifier.end());
}

// An unknown page would come back as an empty body, so inquiry() asks isSupportedPage() first. A
// new page needs its case here, its number in the list of page 0x00 and its place in
// isSupportedPage().
std::vector<uint8_t> pageBody(const RemotePort &target, const Lun &lun, uint8_t page) {
    std::vector<uint8_t> body;
    switch (page) {
    case kPageSupportedPages:
        body = {kPageSupportedPages, kPageUnitSerialNumber, kPageDeviceIdentification};
        break;
    case kPageUnitSerialNumber:
        body.assign(lun.serialNumber.begin(), lun.serialNumber.end());
        break;
    case kPageDeviceIdentification:
        addDesignator(body, kCodeSetBinary, kDesignatorNaa, lun.naa);
        // The first designator names the logical unit, this one the target port it is reached
        // through. Its second byte is 0x80 | 0x10 | 0x03 = 0x93, and the protocol takes the upper
        // half of the first byte.
        addDesignator(body, (kProtocolFcp << 4) | kCodeSetBinary,
                      kProtocolIdentifierValid | kAssociationTargetPort | kDesignatorNaa, target.portWwn);
        break;
    }
    return body;
}

bool isSupportedPage(uint8_t page) {
    return page == kPageSupportedPages || page == kPageUnitSerialNumber || page == kPageDeviceIdentification;
}

// `lun` may be null: standard data is still given then, while a VPD page, which is built from the
// unit, is refused before anything reads through the pointer.
Answer inquiry(const RemotePort &target, const Lun *lun, std::span<const uint8_t, kCdbSize> cdb) {
    constexpr uint8_t kEvpd = 0x01, kCmdDt = 0x02;
    uint64_t allocation = readBig(cdb.subspan(3, 2));
    uint8_t page = cdb[2];
    if (cdb[1] & kCmdDt)
        return checkCondition(kInvalidFieldInCdb, 1, 1);
    // Without EVPD the page code has no meaning and must be zero, so a page asked for with the bit
    // forgotten is rejected instead of being answered with standard data.
    if (!(cdb[1] & kEvpd)) {
        if (page != 0)
            return checkCondition(kInvalidFieldInCdb, 2);
        // Every LUN address answers INQUIRY; one without a unit says so.
        return withData(standardInquiry(lun), allocation);
    }
    if (!lun)
        return checkCondition(kLunNotSupported);
    if (!isSupportedPage(page))
        return checkCondition(kInvalidFieldInCdb, 2);
    return withData(vpdPage(*lun, page, pageBody(target, *lun, page)), allocation);
}

Answer reportLuns(const RemotePort &target, std::span<const uint8_t, kCdbSize> cdb) {
    uint8_t select = cdb[2];
    uint64_t allocation = readBig(cdb.subspan(6, 4));
    if (select != kSelectAll && select != kSelectWellKnown && select != kSelectAllWithWellKnown)
        return checkCondition(kInvalidFieldInCdb, 2);
    // 16 is the header plus one LUN entry; the sense data points at byte 6, where the allocation
    // length begins.
    if (allocation < kReportLunsMinimum)
        return checkCondition(kInvalidFieldInCdb, 6);
    // The targets have no well-known LUNs.
    std::size_t count = select == kSelectWellKnown ? 0 : target.luns.size();
    std::vector<uint8_t> d(kReportLunsHeader + count * kLunSize, 0);
    // The list length counts the entries without the header: three LUNs give 24 in 32 bytes of
    // data, and it still reads 24 when an allocation of 16 cuts the list after the first one.
    writeBig(std::span(d).subspan(0, 4), count * kLunSize);
    for (std::size_t i = 0; i < count; ++i)
        writeBig(std::span(d).subspan(kReportLunsHeader + i * kLunSize, kLunSize), target.luns[i].fcpLun);
    return withData(std::move(d), allocation);
}

Answer readCapacity(const Lun &lun, std::span<const uint8_t, kCdbSize> cdb) {
    if (!isBlockDevice(lun.peripheralType))
        return checkCondition(kInvalidOperationCode, 0);
    // The address in the CDB must be zero unless PMI is set; with PMI any address is accepted and
    // the answer is the same.
    if (!(cdb[8] & kPmi) && readBig(cdb.subspan(2, 4)) != 0)
        return checkCondition(kInvalidFieldInCdb, 2);
    constexpr std::size_t kSize = 8; // READ CAPACITY(10) has no allocation length
    std::vector<uint8_t> d(kSize, 0);
    uint64_t lastLba = lun.blocks ? lun.blocks - 1 : 0;
    // A last LBA beyond 32 bits is reported as 0xFFFFFFFF, which sends the initiator to READ
    // CAPACITY(16). Without the limit, writeBig() would keep the low four bytes only, and a last
    // LBA of 0x100000000 would read as 0.
    writeBig(std::span(d).subspan(0, 4), std::min(lastLba, kLastLba10));
    writeBig(std::span(d).subspan(4, 4), lun.blockSize);
    return withData(std::move(d), kSize);
}

// SBC's READ CAPACITY(16) data: the last LBA in eight bytes, so that no
// unit is too large for it, the block length, and zeros for protection and
// provisioning, which the simulated units do not have.
Answer readCapacity16(const Lun &lun, std::span<const uint8_t, kCdbSize> cdb) {
    constexpr std::size_t kSize = 32;
    if (!isBlockDevice(lun.peripheralType))
        return checkCondition(kInvalidOperationCode, 0);
    // The operation code is shared by several service actions, told apart by the low five bits of
    // byte 1; the sense data points at bit 4, the highest of that field.
    if ((cdb[1] & 0x1F) != kActionReadCapacity16)
        return checkCondition(kInvalidFieldInCdb, 1, 4);
    if (!(cdb[14] & kPmi) && readBig(cdb.subspan(2, 8)) != 0)
        return checkCondition(kInvalidFieldInCdb, 2);
    std::vector<uint8_t> d(kSize, 0);
    // `blocks` is a count, so the last LBA is one less; a unit of no blocks reports 0, as the
    // subtraction would wrap to the largest 64-bit number.
    writeBig(std::span(d).subspan(0, 8), lun.blocks ? lun.blocks - 1 : 0);
    writeBig(std::span(d).subspan(8, 4), lun.blockSize);
    return withData(std::move(d), readBig(cdb.subspan(10, 4)));
}

} // namespace

// The pointer leads into target.luns and holds only while that vector is left unchanged. Should
// two entries share an FCP LUN, the first is found.
const Lun *findLun(const RemotePort &target, uint64_t fcpLun) {
    auto it = std::find_if(target.luns.begin(), target.luns.end(), [&](const Lun &l) { return l.fcpLun == fcpLun; });
    return it == target.luns.end() ? nullptr : &*it;
}

// Held statuses come before any look at the command, and one is taken only when the LUN exists.
// INQUIRY and REPORT LUNS are dispatched next because they can answer without a unit; the other
// commands need one.
Answer execute(Adapter &a, const RemotePort &target, uint64_t fcpLun, std::span<const uint8_t, kCdbSize> cdb) {
    const Lun *lun = findLun(target, fcpLun);
    if (std::optional<uint8_t> status = lun ? takeHeldStatus(a, target, fcpLun) : std::nullopt) {
        Answer held;
        // The answer carries the status alone: data and sense stay empty, even when the held
        // status is CHECK CONDITION.
        held.status = *status;
        return held;
    }
    switch (cdb[0]) {
    case kOpInquiry:
        return inquiry(target, lun, cdb);
    case kOpReportLuns:
        // LUN 0 answers for the target even when it has no unit there.
        if (!lun && fcpLun != 0)
            return checkCondition(kLunNotSupported);
        return reportLuns(target, cdb);
    default:
        break;
    }
    // This test must stay ahead of the dereferences below. It also means that an unsupported
    // command to an absent LUN is told that the LUN is not supported, not that the operation code
    // is invalid.
    if (!lun)
        return checkCondition(kLunNotSupported);
    if (cdb[0] == kOpReadCapacity10)
        return readCapacity(*lun, cdb);
    if (cdb[0] == kOpServiceActionIn16)
        return readCapacity16(*lun, cdb);
    return checkCondition(kInvalidOperationCode, 0);
}

} // namespace pqdsim::scsi

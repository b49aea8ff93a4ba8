// A LUN of the world file is given by its OS number (lun), by its eight
// FCP LUN bytes as REPORT LUNS lists them (fcp_lun), or by both when they
// agree; the rest says what INQUIRY and READ CAPACITY answer of it.
#include "scsi/luns.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>

#include "scsi/lun_address.h"
#include "scsi/wire.h"
#include "world/world_reader.h"

namespace pqdsim::scsi {

namespace {

const std::vector<std::pair<const char *, uint32_t>> kPeripheralTypes = {
    {"disk", kPeripheralDisk},
    {"tape", kPeripheralTape},
};

constexpr uint32_t kMaxPeripheralType = 0x1F;
constexpr std::size_t kVendorText = 8, kProductText = 16, kRevisionText = 4;
constexpr std::size_t kUnitSerialText = 64;
constexpr std::size_t kFcpLunSize = 8;
constexpr std::size_t kShortNaa = 8, kLongNaa = 16;
constexpr uint64_t kDefaultDiskBlocks = 2097152; // 1 GiB of 512-byte blocks
constexpr uint32_t kMaxBlockSize = 1u << 20;

// INQUIRY texts are printable ASCII.
void readInquiryText(const WorldReader &r, const char *key, std::string &out, std::size_t maxLength) {
    r.text(key, out, maxLength);
    // Bytes from 0x80 up fail either way: they are negative where char is signed and above 0x7E
    // where it is not.
    if (std::any_of(out.begin(), out.end(), [](char c) { return c < 0x20 || c > 0x7E; }))
        r.fail(key, "expected printable ASCII");
}

// Leaves both forms of the address set whichever key was given, because later steps use the number
// as well as the FCP LUN.
void readLunAddress(const WorldReader &r, Lun &lun) {
    bool byFcpLun = r.has("fcp_lun"), byNumber = r.has("lun");
    if (!byNumber && !byFcpLun)
        r.fail("lun", "missing (give lun or fcp_lun)");
    std::array<uint8_t, kFcpLunSize> fcp{};
    r.hexBytes("fcp_lun", fcp);
    r.u64("lun", lun.number);
    if (!byFcpLun) {
        lun.fcpLun = fcpLunOf(lun.number);
        return;
    }
    // The bytes 41 2c followed by six zeros give OS LUN 0x412c, which is 16684. If `lun` is given
    // too, it has to be that same number.
    lun.fcpLun = readBig(fcp);
    if (!byNumber)
        lun.number = osLunOf(lun.fcpLun);
    else if (osLunOf(lun.fcpLun) != lun.number)
        r.fail("fcp_lun", "does not address lun " + std::to_string(lun.number));
}

// The LU designator of the device identification page: an NAA identifier,
// 8 bytes of NAA 2, 3 or 5 or 16 of NAA 6. By default an NAA 6 made of the
// target's node name and the FCP LUN, so every port of a node shows the
// same unit.
void readDeviceId(const WorldReader &r, const RemotePort &target, Lun &lun) {
    constexpr const char *kExpected = "expected an NAA identifier: 8 bytes of NAA 2, 3 or 5, or 16 bytes of NAA 6";
    if (!r.has("device_id")) {
        lun.naa.assign(kLongNaa, 0);
        std::copy(target.nodeWwn.begin(), target.nodeWwn.end(), lun.naa.begin());
        // Only the upper half of the first byte changes, to mark NAA 6: a node name starting 20 00
        // gives an identifier starting 60 00. The second eight bytes are the FCP LUN, which keeps
        // the units of one node apart.
        lun.naa[0] = static_cast<uint8_t>(0x60 | (lun.naa[0] & 0x0F));
        writeBig(std::span(lun.naa).subspan(kShortNaa), lun.fcpLun);
        return;
    }
    std::string text;
    // 16 bytes of two digits with 15 separators between them make 47 characters, the longest text
    // taken.
    r.text("device_id", text, kLongNaa * 3 - 1);
    std::array<uint8_t, kLongNaa> longId{};
    std::array<uint8_t, kShortNaa> shortId{};
    if (parseHexBytes(text, longId))
        lun.naa.assign(longId.begin(), longId.end());
    else if (parseHexBytes(text, shortId))
        lun.naa.assign(shortId.begin(), shortId.end());
    else
        r.fail("device_id", kExpected);
    // The upper half of the first byte is the NAA type, and it has to agree with the length: 0x60
    // needs 16 bytes and 0x50 needs 8, so 16 bytes starting with 0x50 are refused.
    unsigned naa = lun.naa[0] >> 4;
    bool known = naa == 2 || naa == 3 || naa == 5 || naa == 6;
    if (!known || lun.naa.size() != (naa == 6 ? kLongNaa : kShortNaa))
        r.fail("device_id", kExpected);
}

// Node name 20 00 00 11 22 33 44 55 and LUN 5 give 2000001122334455L5. Even the largest LUN number
// makes only 37 characters, within the 64 allowed.
std::string defaultSerial(const RemotePort &target, const Lun &lun) {
    std::string serial;
    // Two hex digits and the closing null.
    char byte[3];
    for (uint8_t b : target.nodeWwn) {
        std::snprintf(byte, sizeof byte, "%02X", b);
        serial += byte;
    }
    return serial + "L" + std::to_string(lun.number);
}

const char *defaultProduct(uint32_t type) {
    return type == kPeripheralDisk ? "SIM DISK" : type == kPeripheralTape ? "SIM TAPE" : "SIM DEVICE";
}

// The order matters: the address comes first because the default serial number and device
// identifier are made from it, and the device type comes before the product name and block count
// whose defaults depend on it. Each default is set before its key is read.
void readLun(const WorldReader &r, const RemotePort &target, Lun &lun) {
    readLunAddress(r, lun);
    r.choice("device_type", lun.peripheralType, kPeripheralTypes);
    if (lun.peripheralType > kMaxPeripheralType)
        r.fail("device_type", "above 31, the largest peripheral device type");
    lun.vendor = "PQDSIM";
    readInquiryText(r, "vendor", lun.vendor, kVendorText);
    lun.product = defaultProduct(lun.peripheralType);
    readInquiryText(r, "product", lun.product, kProductText);
    lun.revision = "0001";
    readInquiryText(r, "revision", lun.revision, kRevisionText);
    lun.serialNumber = defaultSerial(target, lun);
    readInquiryText(r, "serial_number", lun.serialNumber, kUnitSerialText);
    readDeviceId(r, target, lun);
    bool disk = lun.peripheralType == kPeripheralDisk;
    lun.blocks = disk ? kDefaultDiskBlocks : 0;
    r.u64("blocks", lun.blocks);
    // Only a disk needs blocks; for other types the count starts at 0 and may stay there.
    if (disk && lun.blocks == 0)
        r.fail("blocks", "a disk has at least one block");
    r.u32("block_size", lun.blockSize, kMaxBlockSize);
    if (lun.blockSize == 0)
        r.fail("block_size", "expected at least 1");
    r.boolean("attached", lun.attached);
}

// Statuses held by target port and FCP LUN.
struct HeldStatuses : PartState {
    std::map<std::pair<Wwn, uint64_t>, std::deque<uint8_t>> held;
};

class LunsPart : public PartOf<HeldStatuses> {
  public:
    using PartOf::PartOf;
    bool shared() const override { return false; }

    void read(const WorldReader &r, Adapter &a) const override {
        eachDiscovered(r, a, [](const WorldReader &item, Port &, RemotePort &p) {
            item.list("luns", [&](const WorldReader &entry) {
                Lun &lun = p.luns.emplace_back();
                readLun(entry, p, lun);
                // The new LUN is already the last in the list, so the loop stops one short of it,
                // or it would match itself. FCP LUNs are compared, so a LUN given by number also
                // clashes with the same one given by its bytes.
                for (std::size_t i = 0; i + 1 < p.luns.size(); ++i)
                    if (p.luns[i].fcpLun == lun.fcpLun)
                        entry.fail(nullptr, "the same LUN as luns[" + std::to_string(i) + "]");
            });
        });
    }
};

const LunsPart kPart("luns");

} // namespace

// New statuses go behind those already held, so several calls play out in the order they were
// made. A count of 0 adds none, but still leaves an empty queue in the map.
void holdStatus(Adapter &a, const RemotePort &target, uint64_t fcpLun, uint8_t status, uint32_t count) {
    auto &queue = kPart.of(a).held[{target.portWwn, fcpLun}];
    queue.insert(queue.end(), count, status);
}

std::optional<uint8_t> takeHeldStatus(Adapter &a, const RemotePort &target, uint64_t fcpLun) {
    auto &held = kPart.of(a).held;
    // Looked up with find, so that asking about a LUN with nothing held makes no entry.
    auto found = held.find({target.portWwn, fcpLun});
    // A queue that has been used up stays in the map, so an empty one has to count as nothing
    // held.
    if (found == held.end() || found->second.empty())
        return std::nullopt;
    // Each call uses up one status, oldest first: after a hold with count 2, two calls get it and
    // the third gets none.
    uint8_t status = found->second.front();
    found->second.pop_front();
    return status;
}

} // namespace pqdsim::scsi

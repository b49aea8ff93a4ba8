// The world description format: one JSON object with a list of adapters.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include "config/config_area.h"
#include "flash/flash_world.h"
#include "hba/counters.h"
#include "korvan/hba.h"
#include "scsi/lun_address.h"
#include "scsi/wire.h"
#include "world/world.h"
#include "world/world_reader.h"

namespace pqdsim {

namespace {

constexpr std::size_t kMaxAdapters = 256;
constexpr std::size_t kShortText = 63;  // fits a 64-byte attribute field
constexpr std::size_t kLongText = 255;  // fits a 256-byte attribute field
constexpr std::size_t kDriverVersionText = 47;
constexpr std::size_t kDriverNameText = 31;

const std::vector<std::pair<const char *, uint32_t>> kPortTypes = {
    {"unknown", HBA_PORTTYPE_UNKNOWN}, {"other", HBA_PORTTYPE_OTHER},  {"not_present", HBA_PORTTYPE_NOTPRESENT},
    {"n_port", HBA_PORTTYPE_NPORT},    {"nl_port", HBA_PORTTYPE_NLPORT}, {"fl_port", HBA_PORTTYPE_FLPORT},
    {"f_port", HBA_PORTTYPE_FPORT},    {"l_port", HBA_PORTTYPE_LPORT}, {"ptp", HBA_PORTTYPE_PTP},
};

const std::vector<std::pair<const char *, uint32_t>> kPortStates = {
    {"unknown", HBA_PORTSTATE_UNKNOWN},         {"online", HBA_PORTSTATE_ONLINE},
    {"offline", HBA_PORTSTATE_OFFLINE},         {"bypassed", HBA_PORTSTATE_BYPASSED},
    {"diagnostics", HBA_PORTSTATE_DIAGNOSTICS}, {"linkdown", HBA_PORTSTATE_LINKDOWN},
    {"error", HBA_PORTSTATE_ERROR},             {"loopback", HBA_PORTSTATE_LOOPBACK},
};

const std::vector<std::pair<const char *, uint32_t>> kSpeeds = {
    {"unknown", HBA_PORTSPEED_UNKNOWN}, {"1g", HBA_PORTSPEED_1GBIT},   {"2g", HBA_PORTSPEED_2GBIT},
    {"4g", HBA_PORTSPEED_4GBIT},        {"8g", HBA_PORTSPEED_8GBIT},   {"10g", HBA_PORTSPEED_10GBIT},
    {"16g", HBA_PORTSPEED_16GBIT},      {"32g", HBA_PORTSPEED_32GBIT},
    {"not_negotiated", KORVAN_PORTSPEED_NOT_NEGOTIATED},
};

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

const std::vector<std::pair<const char *, uint32_t>> kBindings = {
    {"none", static_cast<uint32_t>(Binding::None)},
    {"d_id", static_cast<uint32_t>(Binding::ToDid)},
    {"wwn", static_cast<uint32_t>(Binding::ToWwn)},
};

// INQUIRY texts are printable ASCII.
void readInquiryText(const WorldReader &r, const char *key, std::string &out, std::size_t maxLength) {
    r.text(key, out, maxLength);
    if (std::any_of(out.begin(), out.end(), [](char c) { return c < 0x20 || c > 0x7E; }))
        r.fail(key, "expected printable ASCII");
}

void readU16(const WorldReader &r, const char *key, uint16_t &out) {
    uint32_t value = out;
    r.u32(key, value, UINT16_MAX);
    out = static_cast<uint16_t>(value);
}

// A LUN is given by its OS number, by its eight FCP LUN bytes as REPORT
// LUNS lists them, or by both when they agree.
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
        lun.naa[0] = static_cast<uint8_t>(0x60 | (lun.naa[0] & 0x0F));
        writeBig(std::span(lun.naa).subspan(kShortNaa), lun.fcpLun);
        return;
    }
    std::string text;
    r.text("device_id", text, kLongNaa * 3 - 1);
    std::array<uint8_t, kLongNaa> longId{};
    std::array<uint8_t, kShortNaa> shortId{};
    if (parseHexBytes(text, longId))
        lun.naa.assign(longId.begin(), longId.end());
    else if (parseHexBytes(text, shortId))
        lun.naa.assign(shortId.begin(), shortId.end());
    else
        r.fail("device_id", kExpected);
    unsigned naa = lun.naa[0] >> 4;
    bool known = naa == 2 || naa == 3 || naa == 5 || naa == 6;
    if (!known || lun.naa.size() != (naa == 6 ? kLongNaa : kShortNaa))
        r.fail("device_id", kExpected);
}

std::string defaultSerial(const RemotePort &target, const Lun &lun) {
    std::string serial;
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
    if (disk && lun.blocks == 0)
        r.fail("blocks", "a disk has at least one block");
    r.u32("block_size", lun.blockSize, kMaxBlockSize);
    if (lun.blockSize == 0)
        r.fail("block_size", "expected at least 1");
    r.boolean("attached", lun.attached);
}

void readManagementInfo(const WorldReader &r, ManagementInfo &m) {
    r.wwn("wwn", m.wwn);
    r.u32("unit_type", m.unitType);
    r.u32("port_id", m.portId);
    r.u32("attached_nodes", m.attachedNodes);
    readU16(r, "ip_version", m.ipVersion);
    readU16(r, "udp_port", m.udpPort);
    r.hexBytes("ip_address", m.ipAddress);
    readU16(r, "topology_flags", m.topologyFlags);
}

void readCounters(const WorldReader &r, PortCounters &c) {
    for (const CounterField &field : kCounterFields) {
        r.i64(field.key, c.*field.model);
        if (c.*field.model < 0)
            r.fail(field.key, "below 0");
    }
}

void readRemotePort(const WorldReader &r, RemotePort &p) {
    r.wwn("node_wwn", p.nodeWwn, true);
    r.wwn("port_wwn", p.portWwn, true);
    r.u32("port_fc_id", p.fcId, 0xFFFFFF);
    p.type = HBA_PORTTYPE_NPORT;
    r.choice("port_type", p.type, kPortTypes);
    p.state = HBA_PORTSTATE_ONLINE;
    r.choice("port_state", p.state, kPortStates);
    p.classOfService = 8; // class 3
    r.u32("class_of_service", p.classOfService);
    setFc4Type(p.fc4Types, kFc4TypeFcp);
    r.fc4Types("fc4_types", p.fc4Types);
    r.text("symbolic_name", p.symbolicName, kLongText);
    r.text("node_symbolic_name", p.nodeSymbolicName, kLongText);
    r.i32("scsi_target", p.scsiTarget, -1, 0xFFFF);
    r.list("luns", [&](const WorldReader &item) {
        Lun &lun = p.luns.emplace_back();
        readLun(item, p, lun);
        for (std::size_t i = 0; i + 1 < p.luns.size(); ++i)
            if (p.luns[i].fcpLun == lun.fcpLun)
                item.fail(nullptr, "the same LUN as luns[" + std::to_string(i) + "]");
    });
    uint32_t binding = static_cast<uint32_t>(p.binding);
    r.choice("binding", binding, kBindings);
    if (binding > static_cast<uint32_t>(Binding::ToWwn))
        r.fail("binding", "expected none, d_id or wwn");
    p.binding = static_cast<Binding>(binding);
    p.rnid.wwn = p.nodeWwn;
    r.object("rnid", [&](const WorldReader &item) { readManagementInfo(item, p.rnid); });
}

void readPort(const WorldReader &r, const Adapter &a, Port &p) {
    p.nodeWwn = a.nodeWwn;
    r.wwn("node_wwn", p.nodeWwn);
    r.wwn("port_wwn", p.portWwn, true);
    r.wwn("fabric_name", p.fabricName);
    r.u32("port_fc_id", p.fcId, 0xFFFFFF);
    p.type = HBA_PORTTYPE_NPORT;
    r.choice("port_type", p.type, kPortTypes);
    p.state = HBA_PORTSTATE_ONLINE;
    r.choice("port_state", p.state, kPortStates);
    p.classOfService = 8;
    r.u32("class_of_service", p.classOfService);
    setFc4Type(p.supportedFc4Types, kFc4TypeFcp);
    r.fc4Types("supported_fc4_types", p.supportedFc4Types);
    p.activeFc4Types = p.supportedFc4Types;
    r.fc4Types("active_fc4_types", p.activeFc4Types);
    r.choice("speed", p.speed, kSpeeds);
    p.supportedSpeed = p.speed;
    r.flags("supported_speeds", p.supportedSpeed, kSpeeds);
    p.maxFrameSize = 2048;
    r.u32("max_frame_size", p.maxFrameSize, 2112);
    r.text("symbolic_name", p.symbolicName, kLongText);
    r.list("discovered", [&](const WorldReader &item) { readRemotePort(item, p.discovered.emplace_back()); });
    r.object("statistics", [&](const WorldReader &item) { readCounters(item, p.counters); });
}

constexpr uint32_t kMinMemory = 0x1000;    // room for the fixed locations
constexpr uint32_t kMaxMemory = 0x1000000; // 16 MiB
constexpr std::size_t kIeeeFromWwn = 2;    // the WWN's last six bytes

// Exactly N 32-bit words, when present.
template <std::size_t N>
void fixedWords(const WorldReader &r, const char *key, std::array<uint32_t, N> &out, bool *given = nullptr) {
    if (!r.has(key))
        return;
    std::vector<uint64_t> words;
    r.numbers(key, words, N, UINT32_MAX);
    if (words.size() != N)
        r.fail(key, "expected " + std::to_string(N) + " words");
    std::copy(words.begin(), words.end(), out.begin());
    if (given)
        *given = true;
}

void readRegion(const WorldReader &r, FirmwareSettings &f) {
    uint32_t region = 0;
    r.u32("region", region, UINT32_MAX, true);
    auto size = regionSize(region);
    if (!size)
        r.fail("region", "no such configuration region");
    std::vector<uint64_t> words;
    r.numbers("words", words, *size / 4, UINT32_MAX);
    auto &bytes = f.regions[region];
    bytes.assign(*size, 0);
    for (std::size_t i = 0; i < words.size(); ++i) {
        auto w = static_cast<uint32_t>(words[i]);
        std::memcpy(bytes.data() + i * 4, &w, sizeof w); // host order, as the adapter keeps words
    }
}

void readFirmware(const WorldReader &r, Adapter &a) {
    FirmwareSettings &f = a.firmware;
    std::copy(a.nodeWwn.begin() + kIeeeFromWwn, a.nodeWwn.end(), f.ieeeAddress.begin());
    bool ulaGiven = false;
    r.object("firmware", [&](const WorldReader &fw) {
        uint32_t jedec = f.jedecId;
        fw.u32("jedec_id", jedec, 0xFFFF);
        f.jedecId = static_cast<uint16_t>(jedec);
        fixedWords(fw, "revision_words", f.revisionWords, &f.revisionGiven);
        fixedWords(fw, "max_sram_size", f.maxSramSize);
        std::vector<uint64_t> selfTest;
        fw.numbers("self_test", selfTest, f.selfTest.size(), 0xFF);
        std::copy_n(selfTest.begin(), std::min(selfTest.size(), f.selfTest.size()), f.selfTest.begin());
        fw.u32("ready_reads", f.readyReads);
        fw.u32("running_reads", f.runningReads);
        fw.hexBytes("ieee_address", f.ieeeAddress);
        fixedWords(fw, "ula", f.ula, &ulaGiven);
        fw.u32("memory_size", f.memorySize, kMaxMemory);
        if (f.memorySize < kMinMemory)
            fw.fail("memory_size", "below " + std::to_string(kMinMemory));
        fw.list("regions", [&](const WorldReader &item) { readRegion(item, f); });
    });
    if (!ulaGiven) {
        const auto &ieee = f.ieeeAddress;
        f.ula = {uint32_t{ieee[0]} << 8 | ieee[1],
                 uint32_t{ieee[2]} << 24 | uint32_t{ieee[3]} << 16 | uint32_t{ieee[4]} << 8 | ieee[5]};
    }
}

void readAdapter(const WorldReader &r, uint32_t index, Adapter &a) {
    a.manufacturer = "Korvan";
    r.text("manufacturer", a.manufacturer, kShortText);
    r.text("serial_number", a.serialNumber, kShortText);
    r.text("model", a.model, kLongText, true);
    r.text("model_description", a.modelDescription, kLongText);
    r.wwn("node_wwn", a.nodeWwn, true);
    r.text("node_symbolic_name", a.nodeSymbolicName, kLongText);
    r.text("hardware_version", a.hardwareVersion, kLongText);
    r.text("driver_version", a.driverVersion, kDriverVersionText, true);
    r.text("option_rom_version", a.optionRomVersion, kLongText);
    r.text("firmware_version", a.firmwareVersion, kLongText);
    r.u32("vendor_specific_id", a.vendorSpecificId);
    a.driverName = "ravn";
    r.text("driver_name", a.driverName, kDriverNameText);
    r.u32("pci_id", a.pciId, UINT32_MAX, true);
    r.u32("pci_bus", a.pciBus, 255);
    r.u32("pci_device", a.pciDevice, 31);
    r.u32("pci_function", a.pciFunction, 7);
    a.driverInstance = index;
    r.u32("driver_instance", a.driverInstance, 255);
    a.scsiHost = index;
    r.u32("scsi_host", a.scsiHost);
    r.list("ports", [&](const WorldReader &item) { readPort(item, a, a.ports.emplace_back()); });
    a.rnid.wwn = a.nodeWwn;
    r.object("rnid", [&](const WorldReader &item) { readManagementInfo(item, a.rnid); });
    readFirmware(r, a);
    readFlash(r, a);
}

} // namespace

std::optional<World> parseWorld(std::string_view text, std::string_view source, std::string &error) {
    nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    if (root.is_discarded()) {
        error = std::string(source) + ": not valid JSON";
        return std::nullopt;
    }
    try {
        World w;
        WorldReader r(root, "");
        r.list(
            "adapters",
            [&](const WorldReader &item) {
                if (w.adapters.size() == kMaxAdapters)
                    item.fail(nullptr, "more than 256 adapters");
                auto index = static_cast<uint32_t>(w.adapters.size());
                readAdapter(item, index, w.adapters.emplace_back());
            },
            true);
        return w;
    } catch (const WorldError &e) {
        error = std::string(source) + ": " + e.what();
        return std::nullopt;
    }
}

} // namespace pqdsim

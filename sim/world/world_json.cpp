// The world description format: one JSON object with a list of adapters.
#include <cstring>

#include <nlohmann/json.hpp>

#include "config/config_area.h"
#include "hba/counters.h"
#include "korvan/hba.h"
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

void readLun(const WorldReader &r, Lun &lun) {
    r.u64("lun", lun.number, true);
    r.choice("device_type", lun.peripheralType, kPeripheralTypes);
    if (lun.peripheralType > 0x1F)
        r.fail("device_type", "above 31, the largest peripheral device type");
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
    r.list("luns", [&](const WorldReader &item) { readLun(item, p.luns.emplace_back()); });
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
        std::copy(selfTest.begin(), selfTest.end(), f.selfTest.begin());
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
    readFirmware(r, a);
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

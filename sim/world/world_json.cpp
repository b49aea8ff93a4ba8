// The world description format: one JSON object with a list of adapters,
// their ports and the ports each discovered. The parts of the model read
// their own keys of each adapter object (Part::read).
#include <nlohmann/json.hpp>

#include "pqd/pqd.h"
#include "world/world.h"
#include "world/world_reader.h"

namespace pqdsim {

namespace {

// Checked before an adapter is added, so indexes stay within 0 to 255, which driver_instance
// accepts too. The message in parseWorld spells out 256 and has to change with it.
constexpr std::size_t kMaxAdapters = 256;
constexpr std::size_t kShortText = 63;  // fits a 64-byte attribute field
constexpr std::size_t kLongText = 255;  // fits a 256-byte attribute field
constexpr std::size_t kDriverVersionText = 47;
constexpr std::size_t kDriverNameText = 31;
constexpr uint32_t kMaxScsiHost = 0xFFFF;
// The standard's value for a speed not negotiated: bit 15.
constexpr uint32_t kSpeedNotNegotiated = 1u << 15;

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
    {"link_down", HBA_PORTSTATE_LINKDOWN}, // the tool's word; "linkdown" stays for the world files written so
};

// Serves a single speed as well as a list whose values are joined, so no two speeds may share a
// bit.
const std::vector<std::pair<const char *, uint32_t>> kSpeeds = {
    {"unknown", HBA_PORTSPEED_UNKNOWN}, {"1g", HBA_PORTSPEED_1GBIT},   {"2g", HBA_PORTSPEED_2GBIT},
    {"4g", HBA_PORTSPEED_4GBIT},        {"8g", HBA_PORTSPEED_8GBIT},   {"10g", HBA_PORTSPEED_10GBIT},
    {"16g", HBA_PORTSPEED_16GBIT},      {"32g", HBA_PORTSPEED_32GBIT},
    {"not_negotiated", kSpeedNotNegotiated},
};

const std::vector<std::pair<const char *, uint32_t>> kBindings = {
    {"none", static_cast<uint32_t>(Binding::None)},
    {"d_id", static_cast<uint32_t>(Binding::ToDid)},
    {"wwn", static_cast<uint32_t>(Binding::ToWwn)},
};

// The reader leaves a field alone when its key is absent, so a default is set before the read that
// may replace it. Only the two WWNs must be given; with nothing else the port is an online N_Port
// of class 3 with FCP set.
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
    // The reader fills a plain number, so the enum goes through a local that starts from the
    // field's value, which an absent key keeps.
    uint32_t binding = static_cast<uint32_t>(p.binding);
    r.choice("binding", binding, kBindings);
    // A binding may be written as a number too, so one above ToWwn is refused before the cast. A
    // binding added after ToWwn needs this bound moved.
    if (binding > static_cast<uint32_t>(Binding::ToWwn))
        r.fail("binding", "expected none, d_id or wwn");
    p.binding = static_cast<Binding>(binding);
}

// A port's SCSI host: its own scsi_host, else the one after the
// adapter's previous port.
void readPort(const WorldReader &r, const Adapter &a, uint32_t host, Port &p) {
    // The adapter's node WWN is the default, so readAdapter has to read it before the ports.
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
    // Copied after supported_fc4_types is read, so a port that gives only its supported types has
    // all of them active.
    p.activeFc4Types = p.supportedFc4Types;
    r.fc4Types("active_fc4_types", p.activeFc4Types);
    r.choice("speed", p.speed, kSpeeds);
    // Without supported_speeds the port supports just its own speed: 16g alone gives 16g as the
    // whole set.
    p.supportedSpeed = p.speed;
    r.flags("supported_speeds", p.supportedSpeed, kSpeeds);
    p.maxFrameSize = 2048;
    r.u32("max_frame_size", p.maxFrameSize, 2112);
    p.scsiHost = host;
    r.u32("scsi_host", p.scsiHost, kMaxScsiHost);
    r.text("symbolic_name", p.symbolicName, kLongText);
    r.list("discovered", [&](const WorldReader &item) { readRemotePort(item, p.discovered.emplace_back()); });
}

// By default the SCSI hosts count the Fibre Channel ports of the world in
// order; an adapter's scsi_host is that of its first port.
void readAdapter(const WorldReader &r, uint32_t index, uint32_t firstHost, Adapter &a) {
    a.index = index;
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
    uint32_t host = firstHost;
    r.u32("scsi_host", host, kMaxScsiHost);
    r.list("ports", [&](const WorldReader &item) {
        Port &p = a.ports.emplace_back();
        readPort(item, a, host, p);
        // The next default follows the host this port ended with: with scsi_host 5 on the adapter
        // and 9 on its second port, three ports get 5, 9 and 10.
        host = p.scsiHost + 1;
    });
    // The list is indexed by slot(), so it gets its full size first. Every part is made, and the
    // ports are filled in, before the first Part::read, which can therefore count on both.
    a.parts.resize(parts().size());
    for (const Part *part : parts())
        a.parts[part->slot()] = part->make();
    for (const Part *part : parts())
        part->read(r, a);
}

} // namespace

// The world comes back read but not connected; buildAll does that. A refused field throws
// WorldError out through the nested list callbacks, and the half-filled world is dropped.
std::optional<World> parseWorld(std::string_view text, std::string_view source, std::string &error) {
    // With exceptions turned off, malformed text yields a discarded value instead of a throw.
    nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    if (root.is_discarded()) {
        error = std::string(source) + ": not valid JSON";
        return std::nullopt;
    }
    try {
        World w;
        // The reader keeps a reference to root, which has to outlive it.
        WorldReader r(root, "");
        uint32_t ports = 0;
        r.list(
            "adapters",
            [&](const WorldReader &item) {
                if (w.adapters.size() == kMaxAdapters)
                    item.fail(nullptr, "more than 256 adapters");
                auto index = static_cast<uint32_t>(w.adapters.size());
                Adapter &a = w.adapters.emplace_back();
                readAdapter(item, index, ports, a);
                // Counts ports, not host numbers, so one adapter's scsi_host does not shift the
                // defaults of later ones: if the first has two ports and scsi_host 10, they get 10
                // and 11, and the second adapter starts at 2.
                ports += static_cast<uint32_t>(a.ports.size());
            },
            true);
        return w;
    } catch (const WorldError &e) {
        error = std::string(source) + ": " + e.what();
        return std::nullopt;
    }
}

} // namespace pqdsim

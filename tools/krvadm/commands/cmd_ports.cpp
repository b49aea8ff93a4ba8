// krvadm ports ADAPTER, krvadm discovered ADAPTER [PORT]: an adapter's own
// ports with their OS device names, symbolic names and link errors, and the
// ports they discovered.
#include <array>
#include <cstring>
#include <utility>

#include "access/adapter_access.h"
#include "arguments.h"
#include "command.h"
#include "korvan/hba.h"
#include "access/library.h"
#include "link_health.h"
#include "commands/port_table.h"
#include "print/port_names.h"

namespace krvadm {

namespace {

// Reads at most `size` bytes, so a field filled to its last byte with no terminating null still
// ends at its own edge.
std::string text(const char *field, std::size_t size) { return std::string(field, strnlen(field, size)); }
// The argument must be a true array member: sizeof of a pointer would give the pointer's size and
// cut the text short.
#define FIELD_TEXT(f) text(f, sizeof f)

// FC-4 types of a type map: type t is bit t % 32 of big-endian word t / 32.
std::vector<std::string> fc4TypeList(const HBA_FC4TYPES &types) {
    // Type 8 is the one FC-4 type given a name; the others show as their number, type 5 as
    // "type_5".
    constexpr uint32_t kFcp = 8;
    std::vector<std::string> out;
    for (uint32_t t = 0; t < 256; ++t) {
        // Each word has its highest byte first, so types 0 to 7 lie in its last byte. Type 8 gives
        // byte 0 + 3 - 1 = 2, bit 0; type 32 gives byte 4 + 3 - 0 = 7, bit 0.
        uint8_t byte = types.bits[(t / 32) * 4 + 3 - (t % 32) / 8];
        if ((byte >> (t % 8)) & 1u)
            out.push_back(t == kFcp ? "fcp" : "type_" + std::to_string(t));
    }
    return out;
}

// Bit c stands for class c, so 0x0C gives 2 and 3. Bit 0 stands for no class and is skipped, and
// no bits set gives an empty list.
Numbers classList(HBA_COS classes) {
    Numbers out;
    for (uint32_t c = 1; c < 32; ++c)
        if (classes & (1u << c))
            out.push_back(c);
    return out;
}

// The fields both own and discovered ports show.
Record portRecord(uint32_t port, const HBA_PORTATTRIBUTES &p) {
    // Port id and fabric name become an empty value unless linkUp accepts the port's state, so
    // that a number left in the attributes of a port without a link isn't shown as current.
    return {
        {"port", "Port", uint64_t{port}},
        {"port_wwn", "Port WWN", wwnOf(p.PortWWN.wwn)},
        {"node_wwn", "Node WWN", wwnOf(p.NodeWWN.wwn)},
        {"port_fc_id", "Port id", linkUp(p.PortState) ? Value{Hex{p.PortFcId, 6}} : Value{}},
        {"port_type", "Type", portTypeName(p.PortType)},
        {"port_state", "State", portStateName(p.PortState)},
        {"port_symbolic_name", "Symbolic name", FIELD_TEXT(p.PortSymbolicName)},
        {"os_device_name", "OS device name", FIELD_TEXT(p.OSDeviceName)},
        {"class_of_service", "Classes of service", classList(p.PortSupportedClassofService)},
        {"supported_fc4_types", "Supported FC-4 types", fc4TypeList(p.PortSupportedFc4Types)},
        {"active_fc4_types", "Active FC-4 types", fc4TypeList(p.PortActiveFc4Types)},
        {"speed", "Speed", linkSpeedName(p.PortState, p.PortSpeed)},
        {"supported_speeds", "Supported speeds", speedList(p.PortSupportedSpeed)},
        {"max_frame_size", "Maximum frame size", uint64_t{p.PortMaxFrameSize}},
        {"fabric_name", "Fabric name", linkUp(p.PortState) ? Value{wwnOf(p.FabricName.wwn)} : Value{}},
        {"discovered_ports", "Discovered ports", uint64_t{p.NumberofDiscoveredPorts}},
    };
}

// Shared by both commands: showPorts reads the adapter and the table options, showDiscovered the
// adapter and the port.
struct PortOptions {
    // Empty when ADAPTER was left out, which only the ports command permits.
    std::string adapter;
    std::optional<uint32_t> port;
    PortTableOptions table; // ports without ADAPTER
};

void adapterSetup(CLI::App &command, PortOptions &o) {
    command.add_option("ADAPTER", o.adapter, "Adapter index or name")->required();
}

// ADAPTER is not marked required here, unlike in adapterSetup, because showPorts takes an empty
// name as the request for the table of every port.
void portsSetup(CLI::App &command, PortOptions &o) {
    command.add_option("ADAPTER", o.adapter,
                       "Adapter index or name: its ports in full (default: every port of every adapter, one line "
                       "each)");
    portTableSetup(command, o.table);
}

void adapterAndPortSetup(CLI::App &command, PortOptions &o) {
    adapterSetup(command, o);
    addNumber(command, "PORT", o.port, kPortRange, "Port number (default: every port)");
}

// Prints the reason itself when the read fails, so callers only return their exit code.
bool readPort(Context &context, const OpenAdapter &open, const PortOptions &o, uint32_t port,
              HBA_PORTATTRIBUTES &out) {
    // Cleared before the call, so a caller may pass an uninitialised structure, as showDiscovered
    // does, and nothing from an earlier read survives.
    out = HBA_PORTATTRIBUTES{};
    HBA_STATUS status = context.library().api().GetAdapterPortAttributesHandler(open.handle->get(), port, &out);
    if (status == HBA_STATUS_OK)
        return true;
    fail("reading port " + std::to_string(port) + " of adapter " + o.adapter + " failed: " + statusName(status));
    return false;
}

int showPorts(Context &context, const PortOptions &o) {
    if (o.adapter.empty())
        return listEveryPort(context, o.table);
    auto open = openAdapter(context, o.adapter);
    if (!open)
        return kExitFailed;
    // Every port is read before anything is shown; one failed read ends the command without
    // partial records.
    std::vector<HBA_PORTATTRIBUTES> ports(open->ports);
    for (uint32_t port = 0; port < open->ports; ++port)
        if (!readPort(context, *open, o, port, ports[port]))
            return kExitFailed;
    std::vector<Record> links;
    // The link fields come back in `links`, which the loop below indexes by port number even when
    // `ok` is false, so it needs one entry per port, in port order.
    bool ok = linkFields(context.library(), *open, ports, "ports", links);
    std::vector<Record> records;
    for (uint32_t port = 0; port < open->ports; ++port) {
        records.push_back(portRecord(port, ports[port]));
        records.back().insert(records.back().end(), links[port].begin(), links[port].end());
    }
    context.show(Report().records("ports", "Ports", std::move(records)));
    // The records are shown even when linkFields reported a failure; only the exit code then tells
    // a script of it.
    return ok ? kExitOk : kExitFailed;
}

int showDiscovered(Context &context, const PortOptions &o) {
    auto open = openAdapter(context, o.adapter);
    if (!open)
        return kExitFailed;
    auto ports = choosePorts(*open, o.port, o.adapter);
    if (!ports)
        return kExitFailed;
    const auto &api = context.library().api();
    Table table{{{"port", "Port"},
                 {"index", "#"},
                 {"port_wwn", "Port WWN"},
                 {"node_wwn", "Node WWN"},
                 {"port_fc_id", "Port id"},
                 {"port_type", "Type"},
                 {"port_state", "State"},
                 {"port_symbolic_name", "Symbolic name"}},
                {}};
    // Rows gather in the table and are shown after the last port, so a failure midway prints its
    // message and no table. Ports that discovered nothing add no rows, and an empty table still
    // counts as success.
    for (uint32_t port : *ports) {
        HBA_PORTATTRIBUTES own;
        if (!readPort(context, *open, o, port, own))
            return kExitFailed;
        for (uint32_t i = 0; i < own.NumberofDiscoveredPorts; ++i) {
            // A fresh zeroed structure for each index keeps one remote port's fields out of the
            // next row.
            HBA_PORTATTRIBUTES d{};
            HBA_STATUS status = api.GetDiscoveredPortAttributesHandler(open->handle->get(), port, i, &d);
            if (status != HBA_STATUS_OK)
                return fail("reading discovered port " + std::to_string(i) + " of port " + std::to_string(port) +
                            " failed: " + statusName(status));
            table.add({uint64_t{port}, uint64_t{i}, wwnOf(d.PortWWN.wwn), wwnOf(d.NodeWWN.wwn), Hex{d.PortFcId, 6},
                       portTypeName(d.PortType), portStateName(d.PortState),
                       FIELD_TEXT(d.PortSymbolicName)});
        }
    }
    context.show(Report().table("discovered", "Discovered ports", std::move(table)));
    return kExitOk;
}

} // namespace

void addPortCommands(CommandSet &commands) {
    commands.add<PortOptions>("ports",
                              "List every port of every adapter, or show an adapter's ports with OS device and "
                              "symbolic names",
                              portsSetup, showPorts);
    commands.add<PortOptions>("discovered", "List the ports an adapter's ports discovered", adapterAndPortSetup,
                              showDiscovered);
}

} // namespace krvadm

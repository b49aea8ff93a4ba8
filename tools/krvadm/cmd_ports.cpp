// krvadm ports ADAPTER, krvadm discovered ADAPTER [PORT], krvadm stats
// ADAPTER [PORT]: an adapter's own ports with their OS device names and
// symbolic names, the ports they discovered, and their counters.
#include <array>
#include <cstring>
#include <utility>

#include "arguments.h"
#include "command.h"
#include "korvan/hba.h"
#include "library.h"

namespace krvadm {

namespace {

// strnlen stops at the end of the field, so text that fills it without a terminating zero is taken
// whole and nothing behind it is read.
std::string text(const char *field, std::size_t size) { return std::string(field, strnlen(field, size)); }
// The argument must be the array itself: for a pointer, sizeof would give the pointer's size and
// cut the text there.
#define FIELD_TEXT(f) text(f, sizeof f)

// A value the table does not hold comes out as its decimal number, so a type or state unknown here
// still shows.
template <std::size_t N> std::string nameOf(const std::array<std::pair<uint32_t, const char *>, N> &names,
                                            uint32_t value) {
    for (const auto &[v, name] : names)
        if (v == value)
            return name;
    return std::to_string(value);
}

// The names the world description uses.
constexpr std::array<std::pair<uint32_t, const char *>, 9> kPortTypes = {{
    {HBA_PORTTYPE_UNKNOWN, "unknown"},
    {HBA_PORTTYPE_OTHER, "other"},
    {HBA_PORTTYPE_NOTPRESENT, "not_present"},
    {HBA_PORTTYPE_NPORT, "n_port"},
    {HBA_PORTTYPE_NLPORT, "nl_port"},
    {HBA_PORTTYPE_FLPORT, "fl_port"},
    {HBA_PORTTYPE_FPORT, "f_port"},
    {HBA_PORTTYPE_LPORT, "l_port"},
    {HBA_PORTTYPE_PTP, "ptp"},
}};

constexpr std::array<std::pair<uint32_t, const char *>, 8> kPortStates = {{
    {HBA_PORTSTATE_UNKNOWN, "unknown"},
    {HBA_PORTSTATE_ONLINE, "online"},
    {HBA_PORTSTATE_OFFLINE, "offline"},
    {HBA_PORTSTATE_BYPASSED, "bypassed"},
    {HBA_PORTSTATE_DIAGNOSTICS, "diagnostics"},
    {HBA_PORTSTATE_LINKDOWN, "linkdown"},
    {HBA_PORTSTATE_ERROR, "error"},
    {HBA_PORTSTATE_LOOPBACK, "loopback"},
}};

// speedList tests each value as a bit mask and gives the names in this order, so a new entry must
// be a mask too.
constexpr std::array<std::pair<uint32_t, const char *>, 8> kSpeeds = {{
    {HBA_PORTSPEED_1GBIT, "1g"},
    {HBA_PORTSPEED_2GBIT, "2g"},
    {HBA_PORTSPEED_4GBIT, "4g"},
    {HBA_PORTSPEED_8GBIT, "8g"},
    {HBA_PORTSPEED_10GBIT, "10g"},
    {HBA_PORTSPEED_16GBIT, "16g"},
    {HBA_PORTSPEED_32GBIT, "32g"},
    {KORVAN_PORTSPEED_NOT_NEGOTIATED, "not_negotiated"},
}};

// Bits without an entry in kSpeeds are left out, so a mask of nothing but such bits gives an empty
// list.
std::vector<std::string> speedList(uint32_t bits) {
    std::vector<std::string> out;
    for (const auto &[bit, name] : kSpeeds)
        if (bits & bit)
            out.emplace_back(name);
    return out;
}

// A current speed is expected to be one bit: HBA_PORTSPEED_4GBIT alone gives "4g". With the 1G and
// 2G bits both set the list has two names, so the raw number is shown instead, as it is for a lone
// bit kSpeeds does not know.
std::string speedOf(uint32_t bits) {
    auto list = speedList(bits);
    return list.size() == 1 ? list.front() : bits == HBA_PORTSPEED_UNKNOWN ? "unknown" : std::to_string(bits);
}

// FC-4 types of a type map: type t is bit t % 32 of big-endian word t / 32.
std::vector<std::string> fc4TypeList(const HBA_FC4TYPES &types) {
    constexpr uint32_t kFcp = 8;
    std::vector<std::string> out;
    for (uint32_t t = 0; t < 256; ++t) {
        // Within each four-byte word the lowest types sit in the last byte. Type 8 gives 0 + 3 -
        // 1, byte 2, bit 0; type 40 gives 4 + 3 - 1, byte 6, bit 0. The index stays within 0 to
        // 31, since the word number ends at 7.
        uint8_t byte = types.bits[(t / 32) * 4 + 3 - (t % 32) / 8];
        if ((byte >> (t % 8)) & 1u)
            out.push_back(t == kFcp ? "fcp" : "type_" + std::to_string(t));
    }
    return out;
}

Numbers classList(HBA_COS classes) {
    Numbers out;
    // Class c is bit c, so 0x0C gives 2 and 3; bit 0 is not looked at. The unsigned 1u keeps the
    // shift to bit 31 well defined.
    for (uint32_t c = 1; c < 32; ++c)
        if (classes & (1u << c))
            out.push_back(c);
    return out;
}

// The fields both own and discovered ports show.
Record portRecord(uint32_t port, const HBA_PORTATTRIBUTES &p) {
    // showDiscovered builds its rows itself, so a change to a field shown there too, such as
    // port_wwn or port_state, has to be made in both places.
    return {
        {"port", "Port", uint64_t{port}},
        {"port_wwn", "Port WWN", wwnOf(p.PortWWN.wwn)},
        {"node_wwn", "Node WWN", wwnOf(p.NodeWWN.wwn)},
        {"port_fc_id", "Port id", Hex{p.PortFcId, 6}},
        {"port_type", "Type", nameOf(kPortTypes, p.PortType)},
        {"port_state", "State", nameOf(kPortStates, p.PortState)},
        {"port_symbolic_name", "Symbolic name", FIELD_TEXT(p.PortSymbolicName)},
        {"os_device_name", "OS device name", FIELD_TEXT(p.OSDeviceName)},
        {"class_of_service", "Classes of service", classList(p.PortSupportedClassofService)},
        {"supported_fc4_types", "Supported FC-4 types", fc4TypeList(p.PortSupportedFc4Types)},
        {"active_fc4_types", "Active FC-4 types", fc4TypeList(p.PortActiveFc4Types)},
        {"speed", "Speed", speedOf(p.PortSpeed)},
        {"supported_speeds", "Supported speeds", speedList(p.PortSupportedSpeed)},
        {"max_frame_size", "Maximum frame size", uint64_t{p.PortMaxFrameSize}},
        {"fabric_name", "Fabric name", wwnOf(p.FabricName.wwn)},
        {"discovered_ports", "Discovered ports", uint64_t{p.NumberofDiscoveredPorts}},
    };
}

struct PortOptions {
    std::string adapter;
    // Empty stands for every port. The ports command leaves it empty, as its setup adds no PORT
    // argument.
    std::optional<uint32_t> port;
};

void adapterSetup(CLI::App &command, PortOptions &o) {
    command.add_option("ADAPTER", o.adapter, "Adapter index or name")->required();
}

void adapterAndPortSetup(CLI::App &command, PortOptions &o) {
    adapterSetup(command, o);
    // Parsing can only hold the number to 0 to 255; whether the adapter has such a port is known
    // once it is open, and choosePorts checks it then.
    addNumber(command, "PORT", o.port, kPortRange, "Port number (default: every port)");
}

// An open adapter and its number of ports, or a failure already printed.
struct OpenAdapter {
    uint32_t adapter = 0;
    // Held by pointer, so the struct can be moved into the returned optional while the
    // AdapterHandle stays where it is.
    std::unique_ptr<AdapterHandle> handle;
    uint32_t ports = 0;
};

// Resolves the index or name, opens the adapter, then reads its attributes for the port count that
// later bounds the port numbers. A return on failure destroys `open`, and the handle object with
// it.
std::optional<OpenAdapter> openAdapter(Context &context, const std::string &given) {
    auto adapter = adapterArgument(context, given);
    if (!adapter)
        return std::nullopt;
    OpenAdapter open;
    open.adapter = *adapter;
    open.handle = std::make_unique<AdapterHandle>(context.library(), *adapter);
    // This asks the AdapterHandle whether it opened; the pointer itself is not null after
    // make_unique.
    if (!*open.handle) {
        fail("cannot open adapter " + given);
        return std::nullopt;
    }
    HBA_ADAPTERATTRIBUTES a{};
    HBA_STATUS status = context.library().api().GetAdapterAttributesHandler(open.handle->get(), &a);
    if (status != HBA_STATUS_OK) {
        fail("reading the attributes of adapter " + given + " failed: " + statusName(status));
        return std::nullopt;
    }
    open.ports = a.NumberOfPorts;
    return open;
}

// The ports a command covers: the one given, or every port.
std::optional<std::vector<uint32_t>> choosePorts(const OpenAdapter &open, const PortOptions &o) {
    if (o.port) {
        // Ports count from 0: on an adapter with two ports, 0 and 1 pass and 2 is refused.
        if (*o.port >= open.ports) {
            fail("adapter " + o.adapter + " has no port " + std::to_string(*o.port) + " (it has " +
                 std::to_string(open.ports) + ")");
            return std::nullopt;
        }
        return std::vector<uint32_t>{*o.port};
    }
    // An adapter without ports gives an empty list, not nothing, so the command still succeeds and
    // shows no ports.
    std::vector<uint32_t> all(open.ports);
    for (uint32_t p = 0; p < open.ports; ++p)
        all[p] = p;
    return all;
}

bool readPort(Context &context, const OpenAdapter &open, const PortOptions &o, uint32_t port,
              HBA_PORTATTRIBUTES &out) {
    // Callers pass an uninitialised struct; clearing it here makes fields the library does not
    // fill read as zero.
    out = HBA_PORTATTRIBUTES{};
    HBA_STATUS status = context.library().api().GetAdapterPortAttributesHandler(open.handle->get(), port, &out);
    if (status == HBA_STATUS_OK)
        return true;
    fail("reading port " + std::to_string(port) + " of adapter " + o.adapter + " failed: " + statusName(status));
    return false;
}

int showPorts(Context &context, const PortOptions &o) {
    auto open = openAdapter(context, o.adapter);
    if (!open)
        return kExitFailed;
    std::vector<Record> records;
    for (uint32_t port = 0; port < open->ports; ++port) {
        HBA_PORTATTRIBUTES p;
        // Nothing is shown until all ports were read, so one unreadable port ends the command with
        // a message and no partial list.
        if (!readPort(context, *open, o, port, p))
            return kExitFailed;
        records.push_back(portRecord(port, p));
    }
    context.show(Report().records("ports", "Ports", std::move(records)));
    return kExitOk;
}

int showDiscovered(Context &context, const PortOptions &o) {
    auto open = openAdapter(context, o.adapter);
    if (!open)
        return kExitFailed;
    auto ports = choosePorts(*open, o);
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
    for (uint32_t port : *ports) {
        HBA_PORTATTRIBUTES own;
        if (!readPort(context, *open, o, port, own))
            return kExitFailed;
        // The count comes from the port attributes read just above, and i starts again at 0 for
        // each port, so a row is told by port and index together.
        for (uint32_t i = 0; i < own.NumberofDiscoveredPorts; ++i) {
            HBA_PORTATTRIBUTES d{};
            HBA_STATUS status = api.GetDiscoveredPortAttributesHandler(open->handle->get(), port, i, &d);
            // The rows collected so far are dropped, and what `fail` returns becomes the command's
            // exit code.
            if (status != HBA_STATUS_OK)
                return fail("reading discovered port " + std::to_string(i) + " of port " + std::to_string(port) +
                            " failed: " + statusName(status));
            // Cells go by position: they must stay eight, in the order of the columns declared
            // above.
            table.add({uint64_t{port}, uint64_t{i}, wwnOf(d.PortWWN.wwn), wwnOf(d.NodeWWN.wwn), Hex{d.PortFcId, 6},
                       nameOf(kPortTypes, d.PortType), nameOf(kPortStates, d.PortState),
                       FIELD_TEXT(d.PortSymbolicName)});
        }
    }
    context.show(Report().table("discovered", "Discovered ports", std::move(table)));
    return kExitOk;
}

struct Counter {
    const char *key;
    const char *label;
    // A pointer to member, so one loop can read every counter: for the tx_frames entry, s.*c.field
    // is s.TxFrames.
    HBA_INT64 HBA_PORTSTATISTICS::*field;
};

// The order here is the order of the output. The array's size must follow the number of rows: with
// fewer rows, the rest would be entries with null pointers.
constexpr std::array<Counter, 15> kCounters = {{
    {"seconds_since_last_reset", "Seconds since last reset", &HBA_PORTSTATISTICS::SecondsSinceLastReset},
    {"tx_frames", "Frames sent", &HBA_PORTSTATISTICS::TxFrames},
    {"tx_words", "Words sent", &HBA_PORTSTATISTICS::TxWords},
    {"rx_frames", "Frames received", &HBA_PORTSTATISTICS::RxFrames},
    {"rx_words", "Words received", &HBA_PORTSTATISTICS::RxWords},
    {"lip_count", "LIPs", &HBA_PORTSTATISTICS::LIPCount},
    {"nos_count", "NOS primitives", &HBA_PORTSTATISTICS::NOSCount},
    {"error_frames", "Error frames", &HBA_PORTSTATISTICS::ErrorFrames},
    {"dumped_frames", "Dumped frames", &HBA_PORTSTATISTICS::DumpedFrames},
    {"link_failure_count", "Link failures", &HBA_PORTSTATISTICS::LinkFailureCount},
    {"loss_of_sync_count", "Losses of sync", &HBA_PORTSTATISTICS::LossOfSyncCount},
    {"loss_of_signal_count", "Losses of signal", &HBA_PORTSTATISTICS::LossOfSignalCount},
    {"primitive_seq_protocol_err_count", "Primitive sequence errors",
     &HBA_PORTSTATISTICS::PrimitiveSeqProtocolErrCount},
    {"invalid_tx_word_count", "Invalid words", &HBA_PORTSTATISTICS::InvalidTxWordCount},
    {"invalid_crc_count", "Invalid CRCs", &HBA_PORTSTATISTICS::InvalidCRCCount},
}};

int showStatistics(Context &context, const PortOptions &o) {
    auto open = openAdapter(context, o.adapter);
    if (!open)
        return kExitFailed;
    auto ports = choosePorts(*open, o);
    if (!ports)
        return kExitFailed;
    std::vector<Record> records;
    for (uint32_t port : *ports) {
        HBA_PORTSTATISTICS s{};
        // As in showDiscovered, the first failing port ends the command before anything is shown.
        HBA_STATUS status = context.library().api().GetPortStatisticsHandler(open->handle->get(), port, &s);
        if (status != HBA_STATUS_OK)
            return fail("reading the statistics of port " + std::to_string(port) + " of adapter " + o.adapter +
                        " failed: " + statusName(status));
        // The port number leads the record, so that the counters of several ports can be told
        // apart.
        Record record{{"port", "Port", uint64_t{port}}};
        // -1 is a counter the adapter does not keep: shown as none.
        for (const Counter &c : kCounters)
            record.push_back({c.key, c.label, s.*c.field < 0 ? Value{} : Value{int64_t{s.*c.field}}});
        records.push_back(std::move(record));
    }
    context.show(Report().records("statistics", "Port statistics", std::move(records)));
    return kExitOk;
}

} // namespace

// Ties each command name to a setup function, which binds the arguments to a PortOptions, and to
// the function that runs with those options. All three share the options type; only "ports" takes
// the setup without PORT, as it shows the whole adapter.
void addPortCommands(CommandSet &commands) {
    commands.add<PortOptions>("ports", "Show an adapter's ports with OS device and symbolic names", adapterSetup,
                              showPorts);
    commands.add<PortOptions>("discovered", "List the ports an adapter's ports discovered", adapterAndPortSetup,
                              showDiscovered);
    commands.add<PortOptions>("stats", "Show the counters of an adapter's ports", adapterAndPortSetup,
                              showStatistics);
}

} // namespace krvadm

/*
 * Collects the ports of the chosen adapters into one table, a row per port, and shows it.
 * listEveryPort settles the adapter indexes first, then has addAdapter open each one and read its
 * ports, target mappings and statistics in turn. A failed read is reported and leaves out a row or
 * some cells, while the rest of the listing goes on. The failures meet in one flag that picks the
 * exit code, so a table can appear along with a failing exit.
 */
#include "commands/port_table.h"

#include <algorithm>
#include <set>

#include "access/adapter_access.h"
#include "access/mapping_table.h"
#include "access/port_counters.h"
#include "print/port_names.h"

namespace krvadm {

namespace {

// The order is that of the cells addAdapter puts in a row: a column added or moved here needs the
// same change there.
std::vector<Column> portColumns() {
    return {{"adapter", "Adapter"},
            {"port", "Port"},
            {"port_wwn", "Port WWN"},
            {"port_state", "State"},
            {"speed", "Speed"},
            {"port_fc_id", "Port id", true, true, 2},
            {"fabric_name", "Fabric", true, true, 1},
            {"discovered_ports", "Discovered", false},
            {"targets", "Targets"},
            {"luns", "LUNs"},
            {"link_errors", "Link errors"}};
}

// The link error counters summed since the last reset; nothing when the
// statistics cannot be read (said) or the adapter keeps none of them.
std::optional<int64_t> linkErrors(const Library &library, const OpenAdapter &open, uint32_t port, bool &ok) {
    HBA_PORTSTATISTICS s{};
    HBA_STATUS status = library.api().GetPortStatisticsHandler(open.handle->get(), port, &s);
    if (status != HBA_STATUS_OK) {
        ok = false;
        fail("reading the statistics of port " + std::to_string(port) + " of adapter " + open.name +
             " failed: " + statusName(status));
        return std::nullopt;
    }
    // Starts empty rather than at 0, so that "no counter kept" differs from "no errors counted":
    // -1, 0 and 3 give 3, -1 and 0 give 0, -1 alone gives nothing.
    std::optional<int64_t> sum;
    for (const Counter &c : kCounters)
        if (c.role == Role::LinkError && s.*c.field >= 0) // -1: a counter the adapter does not keep
            sum = sum.value_or(0) + s.*c.field;
    return sum;
}

// The ports of one adapter in the states asked for; false when anything
// could not be read (said).
bool addAdapter(Library &library, uint32_t adapter, const PortTableOptions &o, Table &table) {
    std::string why;
    auto open = openAdapter(library, adapter, std::to_string(adapter), why);
    if (!open)
        return fail(why), false;
    bool ok = true;
    for (uint32_t p = 0; p < open->ports; ++p) {
        auto port = readPort(library, *open, p, why);
        if (!port) {
            ok = false;
            fail(why);
            continue;
        }
        std::string state = portStateName(port->PortState);
        // Filtered before the mappings and statistics are read, so a port left out costs neither
        // read and cannot fail the command through them.
        if (!o.states.empty() && std::find(o.states.begin(), o.states.end(), state) == o.states.end())
            continue;
        HBA_STATUS status = HBA_STATUS_OK;
        auto mapping = readPortMapping(library.api(), open->handle->get(), port->PortWWN, status);
        // Several mapping entries can carry the same port WWN, and the set keeps one of each:
        // entries on A, A and B make 2 targets and 3 LUNs.
        std::set<std::string> targets;
        if (mapping) {
            for (const auto &entry : *mapping)
                targets.insert(textOf(wwnOf(entry.FcpId.PortWWN.wwn)));
        } else {
            // The row is still added, with the target and LUN cells empty instead of a misleading
            // 0.
            ok = false;
            fail("reading the target mappings of port " + std::to_string(p) + " of adapter " + open->name +
                 " failed: " + statusName(status));
        }
        auto errors = linkErrors(library, *open, p, ok);
        bool up = linkUp(port->PortState);
        table.add({open->name, uint64_t{p}, wwnOf(port->PortWWN.wwn), state,
                   linkSpeedName(port->PortState, port->PortSpeed), up ? Value{Hex{port->PortFcId, 6}} : Value{},
                   up ? Value{wwnOf(port->FabricName.wwn)} : Value{}, uint64_t{port->NumberofDiscoveredPorts},
                   mapping ? Value{uint64_t{targets.size()}} : Value{},
                   mapping ? Value{uint64_t{mapping->size()}} : Value{}, errors ? Value{*errors} : Value{}});
    }
    return ok;
}

} // namespace

void portTableSetup(CLI::App &command, PortTableOptions &o) {
    command.add_option("--adapter", o.adapters, "Only this adapter (index or name); may be given more than once");
    std::vector<std::string> states;
    for (const auto &[value, name] : portStates())
        states.emplace_back(name);
    command.add_option("--state", o.states, "Only the ports in this state (online, link_down, ...); may be repeated")
        ->check(CLI::IsMember(states));
}

int listEveryPort(Context &context, const PortTableOptions &o) {
    std::vector<uint32_t> adapters;
    for (const auto &given : o.adapters) {
        auto adapter = adapterArgument(context, given);
        if (!adapter)
            return kExitFailed;
        adapters.push_back(*adapter);
    }
    if (o.adapters.empty()) {
        auto count = everyAdapter(context);
        if (!count)
            return kExitFailed;
        for (uint32_t a = 0; a < *count; ++a)
            adapters.push_back(a);
    }
    Table table{portColumns(), {}};
    bool ok = true;
    for (uint32_t a : adapters)
        ok = addAdapter(context.library(), a, o, table) && ok;
    context.show(Report().table("ports", "Ports", std::move(table)));
    return ok ? kExitOk : kExitFailed;
}

} // namespace krvadm

// krvadm targets ADAPTER: the FCP targets and LUNs the driver mapped, as
// both API versions list them (version 2 port by port).
#include <cstring>
#include <vector>

#include "command.h"
#include "access/library.h"
#include "access/mapping_table.h"

namespace krvadm {

namespace {

struct TargetsOptions {
    std::string adapter;
};

std::string text(const char *field, std::size_t size) { return std::string(field, strnlen(field, size)); }

std::vector<Column> entryColumns() {
    return {{"bus", "Bus"},         {"target", "Target"},       {"lun", "LUN"},
            {"os_device_name", "OS device"}, {"fc_id", "FC id", true, true, 1},
            {"node_wwn", "Node WWN", true, true, 2},
            {"port_wwn", "Port WWN"}, {"fcp_lun", "FCP LUN"}};
}

std::vector<Value> entryRow(const HBA_SCSIID &s, const HBA_FCPID &f) {
    return {uint64_t{s.ScsiBusNumber},
            uint64_t{s.ScsiTargetNumber},
            uint64_t{s.ScsiOSLun},
            text(s.OSDeviceName, sizeof s.OSDeviceName),
            Hex{f.FcId, 6},
            wwnOf(f.NodeWWN.wwn),
            wwnOf(f.PortWWN.wwn),
            Id64{static_cast<uint64_t>(f.FcpLun)}};
}

// The LU designator the version 2 entry carries: header and identifier.
Bytes luidOf(const HBA_LUID &luid) {
    const auto *b = reinterpret_cast<const uint8_t *>(luid.buffer);
    std::size_t length = std::min<std::size_t>(4 + b[3], sizeof luid.buffer);
    return Bytes{{b, b + length}};
}

void targetsSetup(CLI::App &command, TargetsOptions &o) {
    command.add_option("ADAPTER", o.adapter, "Adapter index or name")->required();
}

int listTargets(Context &context, const TargetsOptions &o) {
    auto adapter = adapterArgument(context, o.adapter);
    if (!adapter)
        return kExitFailed;
    Library &library = context.library();
    const HBA_ENTRYPOINTSV2 &api = library.api();
    AdapterHandle handle(library, *adapter);
    if (!handle)
        return fail("cannot open adapter " + o.adapter);

    HBA_STATUS status = HBA_STATUS_OK;
    auto v1 = readTable<HBA_FCPTARGETMAPPING, HBA_FCPSCSIENTRY>(
        [&](HBA_FCPTARGETMAPPING *t) { return api.GetFcpTargetMappingHandler(handle.get(), t); }, status);
    if (!v1)
        return fail("reading the target mappings of adapter " + o.adapter + " failed: " + statusName(status));
    Table mappings{entryColumns(), {}};
    for (const auto &e : *v1)
        mappings.add(entryRow(e.ScsiId, e.FcpId));

    HBA_ADAPTERATTRIBUTES attributes{};
    status = api.GetAdapterAttributesHandler(handle.get(), &attributes);
    if (status != HBA_STATUS_OK)
        return fail("reading the attributes of adapter " + o.adapter + " failed: " + statusName(status));
    std::vector<Column> columns{{"local_port_wwn", "Local port"}};
    for (auto &c : entryColumns())
        columns.push_back(c);
    columns.push_back({"luid", "LUID", true, true, 3});
    Table byPort{columns, {}};
    for (HBA_UINT32 p = 0; p < attributes.NumberOfPorts; ++p) {
        HBA_PORTATTRIBUTES port{};
        status = api.GetAdapterPortAttributesHandler(handle.get(), p, &port);
        if (status != HBA_STATUS_OK)
            return fail("reading port " + std::to_string(p) + " failed: " + statusName(status));
        auto v2 = readPortMapping(api, handle.get(), port.PortWWN, status);
        if (!v2)
            return fail("reading the target mappings of port " + std::to_string(p) + " failed: " + statusName(status));
        for (const auto &e : *v2) {
            std::vector<Value> row{wwnOf(port.PortWWN.wwn)};
            for (auto &v : entryRow(e.ScsiId, e.FcpId))
                row.push_back(std::move(v));
            row.push_back(luidOf(e.LUID));
            byPort.add(std::move(row));
        }
    }
    context.show(Report()
                     .table("mappings", "Target mappings", std::move(mappings))
                     .table("mappings_v2", "Target mappings by port (version 2)", std::move(byPort)));
    return kExitOk;
}

} // namespace

void addTargetCommands(CommandSet &commands) {
    commands.add<TargetsOptions>("targets", "List the FCP targets and LUNs mapped for an adapter", targetsSetup,
                                 listTargets);
}

} // namespace krvadm

// krvadm luns [--adapter A] [--target WWPN] [--lun LUN] [--binary]: every
// LUN the host reaches through the adapters, one line each, as lsscsi shows
// SCSI devices: adapter and port, SCSI address, target port, FCP LUN, what
// the LUN is (INQUIRY), how large (READ CAPACITY) and its OS device.
#include <charconv>
#include <regex>
#include <string_view>

#include <fmt/format.h>

#include "access/adapter_access.h"
#include "command.h"
#include "print/field_text.h"
#include "access/library.h"
#include "access/mapping_table.h"
#include "print/scsi_decode.h"
#include "access/scsi_session.h"

namespace krvadm {

namespace {

struct LunsOptions {
    std::vector<std::string> adapters; // none: every adapter
    std::string target;
    std::string lun;
    bool binary = false;
};

// What the command line asks for, parsed.
struct LunFilter {
    std::optional<HBA_WWN> target;
    std::optional<uint64_t> lun;
    bool matches(const HBA_FCPID &id) const {
        return (!target || sameWwn(*target, id.PortWWN)) && (!lun || *lun == static_cast<uint64_t>(id.FcpLun));
    }
};

// The SCSI host number in a port's OS device name: the sysfs host directory
// (/sys/class/scsi_host/host5) or the driver's procfs file (/proc/scsi/ravn/3).
std::optional<uint64_t> hostNumber(const std::string &portDevice) {
    static const std::regex kHostName(R"(/sys/class/scsi_host/host([0-9]+)|/proc/scsi/[^/]+/([0-9]+))");
    std::smatch m;
    if (!std::regex_match(portDevice, m, kHostName))
        return std::nullopt;
    std::string digits = m[1].matched ? m[1].str() : m[2].str();
    uint64_t host = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), host);
    return error == std::errc() && end == digits.data() + digits.size() ? std::optional(host) : std::nullopt;
}

// The LUN's OS device: a path the driver generation makes (/dev/sdc, or the
// procfs path of older drivers). Drivers that make none leave the field as
// the adapter access library filled it, which names no device.
Value osDevice(const HBA_SCSIID &id) {
    std::string name = fieldText(id.OSDeviceName);
    return name.starts_with('/') ? Value{name} : Value{};
}

Value optionalNumber(std::optional<uint64_t> n) { return n ? Value{*n} : Value{}; }
Value optionalText(const std::string &text) { return text.empty() ? Value{} : Value{text}; }

std::vector<Column> lunColumns() {
    return {{"adapter", "Adapter"},
            {"port", "Port"},
            {"host", "H", false},
            {"channel", "C", false},
            {"target", "T", false},
            {"lun", "L", false},
            {"address", "H:C:T:L", true, false},
            {"target_wwn", "Target port", true, true, 3},
            {"fcp_lun", "FCP LUN", true, true, 4},
            {"peripheral_type", "Type"},
            {"vendor", "Vendor", true, true, 1},
            {"product", "Product"},
            {"revision", "Rev", true, true, 2},
            {"capacity", "Size"},
            {"capacity_bytes", "Bytes", false},
            {"block_size", "Block size", false},
            {"larger_than_reported", "Larger than reported", false},
            {"os_device_name", "Device"}};
}

// Lists the LUNs of one adapter into `table`; false when anything could not
// be read (said on standard error), with the rest listed.
class LunLister {
  public:
    LunLister(Library &library, const LunFilter &filter, Units units, Table &table)
        : library_(library), filter_(filter), units_(units), table_(table) {}

    bool list(uint32_t adapter) {
        std::string label = std::to_string(adapter);
        std::string why;
        auto open = openAdapter(library_, adapter, label, why);
        if (!open)
            return warn(why);
        bool ok = true;
        for (uint32_t p = 0; p < open->ports; ++p) {
            auto port = readPort(library_, *open, p, why);
            if (!port) {
                ok = warn(why);
                continue;
            }
            HBA_STATUS status = HBA_STATUS_OK;
            auto mapping = readPortMapping(library_.api(), open->handle->get(), port->PortWWN, status);
            if (!mapping) {
                ok = warn("reading the target mappings of port " + std::to_string(p) + " of adapter " + label +
                          " failed: " + statusName(status));
                continue;
            }
            auto host = hostNumber(fieldText(port->OSDeviceName));
            for (const HBA_FCPSCSIENTRYV2 &entry : *mapping)
                if (filter_.matches(entry.FcpId))
                    ok = listLun(*open, p, *port, host, entry) && ok;
        }
        return ok;
    }

  private:
    bool warn(const std::string &message) {
        fail(message);
        return false;
    }

    bool listLun(const OpenAdapter &open, uint32_t p, const HBA_PORTATTRIBUTES &port, std::optional<uint64_t> host,
                 const HBA_FCPSCSIENTRYV2 &entry) {
        const HBA_FCPID &id = entry.FcpId;
        auto fcpLun = static_cast<uint64_t>(id.FcpLun);
        Destination d{id.PortWWN, port.PortWWN, fcpLun};
        Session session(library_, open.handle->get(), d, false);
        std::string where =
            fmt::format("LUN {} of target port {} on adapter {}", textOf(Id64{fcpLun}), textOf(wwnOf(id.PortWWN.wwn)),
                        open.adapter);
        bool ok = true;

        Answer inquiry = session.inquiry(false, 0);
        std::optional<InquiryIdentity> identity;
        if (auto failure = failureOf(inquiry, "INQUIRY"))
            ok = warn(where + ": " + *failure);
        else
            identity = parseInquiry(inquiry.data);

        std::optional<Capacity> capacity;
        if (identity && hasBlocks(identity->peripheralType)) {
            Answer answer = session.readCapacity();
            if (auto failure = failureOf(answer, "READ CAPACITY"))
                ok = warn(where + ": " + *failure);
            else if (!(capacity = parseCapacity10(answer.data)))
                ok = warn(where + ": READ CAPACITY returned " + std::to_string(answer.data.size()) + " bytes, not 8");
        }

        const HBA_SCSIID &scsi = entry.ScsiId;
        table_.add({open.name,
                    uint64_t{p},
                    optionalNumber(host),
                    uint64_t{scsi.ScsiBusNumber},
                    uint64_t{scsi.ScsiTargetNumber},
                    uint64_t{scsi.ScsiOSLun},
                    fmt::format("{}:{}:{}:{}", host ? std::to_string(*host) : "-", scsi.ScsiBusNumber,
                                scsi.ScsiTargetNumber, scsi.ScsiOSLun),
                    wwnOf(id.PortWWN.wwn),
                    Id64{fcpLun},
                    identity ? Value{term(peripheralTypeName(identity->peripheralType))} : Value{},
                    identity ? optionalText(identity->vendor) : Value{},
                    identity ? optionalText(identity->product) : Value{},
                    identity ? optionalText(identity->revision) : Value{},
                    capacity ? Value{capacityText(*capacity, units_)} : Value{},
                    capacity ? Value{capacity->bytes} : Value{},
                    capacity ? Value{capacity->blockSize} : Value{},
                    capacity ? Value{capacity->beyond} : Value{},
                    osDevice(scsi)});
        return ok;
    }

    Library &library_;
    const LunFilter &filter_;
    Units units_;
    Table &table_;
};

void lunsSetup(CLI::App &command, LunsOptions &o) {
    command.add_option("--adapter", o.adapters, "Only this adapter (index or name); may be given more than once");
    command.add_option("--target", o.target, "Only the LUNs of this target port WWN, such as 50:06:01:61:41:e0:00:10");
    command.add_option("--lun", o.lun,
                       "Only this LUN: a number as the OS numbers LUNs, eight bytes 00:05:00:00:00:00:00:00, "
                       "or 0x...");
    command.add_flag("--binary", o.binary, "Capacities in binary units (GiB) instead of decimal ones (GB)");
}

std::optional<LunFilter> filterOf(const LunsOptions &o) {
    LunFilter filter;
    if (!o.target.empty() && !(filter.target = targetArgument(o.target)))
        return std::nullopt;
    if (!o.lun.empty() && !(filter.lun = lunArgument(o.lun)))
        return std::nullopt;
    return filter;
}

int listLuns(Context &context, const LunsOptions &o) {
    auto filter = filterOf(o);
    if (!filter)
        return kExitUsage;
    Library &library = context.library();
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

    Table table{lunColumns(), {}};
    LunLister lister(library, *filter, o.binary ? Units::Binary : Units::Decimal, table);
    bool ok = true;
    for (uint32_t a : adapters)
        ok = lister.list(a) && ok;
    context.show(Report().table("luns", "LUNs", std::move(table)));
    return ok ? kExitOk : kExitFailed;
}

} // namespace

void addLunCommands(CommandSet &commands) {
    commands.add<LunsOptions>("luns", "List every LUN of every adapter: address, target, identity, size, device",
                              lunsSetup, listLuns);
}

} // namespace krvadm

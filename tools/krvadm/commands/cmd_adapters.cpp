// krvadm list, krvadm show ADAPTER: the adapters and their attributes.
#include <cstring>

#include "access/update_notice.h"
#include "command.h"
#include "access/adapter_health.h"
#include "access/library.h"
#include "link_health.h"
#include "access/served_adapters.h"

namespace krvadm {

namespace {

// strnlen stops at the size of the field, so a value that fills its array without a closing NUL is
// taken whole and nothing behind it is read.
std::string text(const char *field, std::size_t size) { return std::string(field, strnlen(field, size)); }
// Takes the length from sizeof, so it must be given an array member; with a pointer it would cut
// the text at the size of the pointer.
#define FIELD_TEXT(f) text(f, sizeof f)

struct ListOptions {};
struct ShowOptions {
    std::string adapter;
};

// The attributes through the library's own entry point, on an open handle.
bool readAttributes(Context &context, uint32_t adapter, HBA_ADAPTERATTRIBUTES &out, HBA_STATUS &status) {
    Library &library = context.library();
    AdapterHandle handle(library, adapter);
    // False means only that the adapter did not open, and then out and status stay as the caller
    // set them. A read that fails on an open handle returns true with the reason in status, so
    // callers have to check both.
    if (!handle)
        return false;
    out = HBA_ADAPTERATTRIBUTES{};
    status = library.api().GetAdapterAttributesHandler
                 ? library.api().GetAdapterAttributesHandler(handle.get(), &out)
                 : HBA_STATUS_ERROR_NOT_SUPPORTED;
    return true;
}

// How many of the adapter's ports are online; nothing, said on standard
// error, when one cannot be read.
std::optional<uint32_t> portsOnline(Context &context, uint32_t adapter, uint32_t ports) {
    Library &library = context.library();
    AdapterHandle handle(library, adapter);
    if (!handle)
        return std::nullopt;
    uint32_t online = 0;
    for (uint32_t p = 0; p < ports; ++p) {
        HBA_PORTATTRIBUTES port{};
        HBA_STATUS status = library.api().GetAdapterPortAttributesHandler(handle.get(), p, &port);
        // One unreadable port gives up the whole count, because a sum over the remaining ports
        // would pass for the real number.
        if (status != HBA_STATUS_OK) {
            fail("reading port " + std::to_string(p) + " of " + adapterWords(context, adapter) +
                 " failed: " + statusName(status));
            return std::nullopt;
        }
        online += port.PortState == HBA_PORTSTATE_ONLINE ? 1 : 0;
    }
    return online;
}

int listAdapters(Context &context, const ListOptions &) {
    auto count = everyAdapter(context);
    if (!count)
        return kExitFailed;
    Library &library = context.library();
    Table table{{{"index", "#"},
                 {"name", "Name"},
                 {"model", "Model"},
                 {"serial_number", "Serial", true, true, 1},
                 {"driver_version", "Driver", true, true, 3},
                 {"firmware_version", "Firmware", true, true, 2},
                 {"node_wwn", "Node WWN"},
                 {"ports", "Ports", false},
                 {"ports_online", "Online", false},
                 {"ports_shown", "Online/ports", true, false},
                 {"health", "Health"},
                 {"pending_update", "Pending update", false, true}}, // people read it on standard error
                {}};
    // Turns false at the first failure and stays so, while the loop goes on: one bad adapter costs
    // the exit status but not the rows of the others.
    bool ok = true;
    for (uint32_t i = 0; i < *count; ++i) {
        HBA_ADAPTERATTRIBUTES a{};
        HBA_STATUS status = HBA_STATUS_OK;
        bool opened = readAttributes(context, i, a, status);
        if (!opened || status != HBA_STATUS_OK) {
            // The row stays, with what the table knows of the adapter.
            fail(opened ? "reading the attributes of " + adapterWords(context, i) + " failed: " + statusName(status)
                        : "cannot open " + adapterWords(context, i));
            ok = false;
            // Cells go in column order. The eight empty ones stand for model to ports_shown, so
            // that the health lands in its own column; pending_update, the last, gets no cell.
            table.add({uint64_t{i}, library.adapterName(i), {}, {}, {}, {}, {}, {}, {}, {},
                       std::string(healthName(Health::NotAnswering))});
            continue;
        }
        // Called once for each adapter and its result kept, because both the health and the last
        // cell need it and the call also announces the update.
        auto pending = announcePendingUpdate(a, i);
        auto online = portsOnline(context, i, a.NumberOfPorts);
        ok = online.has_value() && ok;
        // With 2 of 4 ports online, ports_online is 2 and ports_shown is "2/4". When the ports
        // could not be read, ports_online is left empty and ports_shown becomes "-/4", so an
        // unknown number is not mistaken for none online.
        table.add({uint64_t{i}, library.adapterName(i), FIELD_TEXT(a.Model), FIELD_TEXT(a.SerialNumber),
                   FIELD_TEXT(a.DriverVersion), FIELD_TEXT(a.FirmwareVersion), wwnOf(a.NodeWWN.wwn),
                   uint64_t{a.NumberOfPorts}, online ? Value{uint64_t{*online}} : Value{},
                   (online ? std::to_string(*online) : std::string("-")) + "/" + std::to_string(a.NumberOfPorts),
                   std::string(healthName(adapterHealth(i, &a, pending).health)), pendingUpdateValue(pending)});
    }
    // The table is shown even after failures; the exit status alone tells a script that some of it
    // is incomplete.
    context.show(Report().table("adapters", "Adapters", std::move(table)));
    return ok ? kExitOk : kExitFailed;
}

void showSetup(CLI::App &command, ShowOptions &o) {
    command.add_option("ADAPTER", o.adapter, "Adapter index or name")->required();
}

int showAdapter(Context &context, const ShowOptions &o) {
    // adapterArgument has already printed why it found nothing, so only the exit status is left to
    // return.
    auto adapter = adapterArgument(context, o.adapter);
    if (!adapter)
        return kExitFailed;
    HBA_ADAPTERATTRIBUTES a{};
    HBA_STATUS status = HBA_STATUS_OK;
    // Unlike the list, which keeps a row for an adapter that fails, this command has nothing to
    // show without the attributes and ends before any report is built.
    if (!readAttributes(context, *adapter, a, status))
        return fail("cannot open adapter " + o.adapter);
    if (status != HBA_STATUS_OK)
        return fail("reading the attributes of adapter " + o.adapter + " failed: " + statusName(status));
    Record record{
        {"index", "Index", uint64_t{*adapter}},
        {"name", "Name", context.library().adapterName(*adapter)},
        {"manufacturer", "Manufacturer", FIELD_TEXT(a.Manufacturer)},
        {"model", "Model", FIELD_TEXT(a.Model)},
        {"model_description", "Description", FIELD_TEXT(a.ModelDescription)},
        {"serial_number", "Serial number", FIELD_TEXT(a.SerialNumber)},
        {"node_wwn", "Node WWN", wwnOf(a.NodeWWN.wwn)},
        {"node_symbolic_name", "Node symbolic name", FIELD_TEXT(a.NodeSymbolicName)},
        {"hardware_version", "Hardware version", FIELD_TEXT(a.HardwareVersion)},
        {"driver_name", "Driver", FIELD_TEXT(a.DriverName)},
        {"driver_version", "Driver version", FIELD_TEXT(a.DriverVersion)},
        {"option_rom_version", "Option ROM version", FIELD_TEXT(a.OptionROMVersion)},
        {"firmware_version", "Firmware version", FIELD_TEXT(a.FirmwareVersion)},
        {"vendor_specific_id", "Vendor specific id", Hex{a.VendorSpecificID, 8}},
        {"number_of_ports", "Ports", uint64_t{a.NumberOfPorts}},
        {"health", "Health",
         std::string(healthName(adapterHealth(*adapter, &a, announcePendingUpdate(a, *adapter)).health))},
    };
    // linkTable is handed this flag along with the adapter, and its value afterwards decides the
    // exit status. The attributes are shown either way.
    bool ok = true;
    Table links = linkTable(context.library(), *adapter, o.adapter, ok);
    context.show(Report().record("adapter", "Adapter", std::move(record)).table("links", "Links", std::move(links)));
    return ok ? kExitOk : kExitFailed;
}

void noOptions(CLI::App &, ListOptions &) {}

} // namespace

std::optional<uint32_t> everyAdapter(Context &context) {
    uint32_t count = context.library().adapterCount();
    // Asked after the count, so that the two kinds of nothing stay apart: a host without adapters
    // returns 0 and gives an empty list, while a refusal returns no value and makes the command
    // fail.
    if (adaptersRefused())
        return std::nullopt;
    return count;
}

std::optional<uint32_t> adapterArgument(Context &context, const std::string &given) {
    auto adapter = context.library().findAdapter(given);
    // The message is printed here once for all commands that take an adapter, so callers must not
    // add their own when they get no value.
    if (!adapter)
        fail("no adapter " + given + " (see krvadm list)");
    return adapter;
}

std::string adapterWords(Context &context, uint32_t adapter) {
    return "adapter " + std::to_string(adapter) + " (" + context.library().adapterName(adapter) + ")";
}

void addAdapterCommands(CommandSet &commands) {
    // Neither command carries a mark, so -y, --dry-run, -v and -q are not among their options;
    // both only read.
    commands.add<ListOptions>("list", "List the adapters", noOptions, listAdapters);
    commands.add<ShowOptions>("show", "Show the attributes of an adapter", showSetup, showAdapter);
}

} // namespace krvadm

// krvadm inquiry|report-luns|capacity ADAPTER TARGET-WWPN [LUN]: SCSI commands to a
// target port the adapter discovered, through the version 2 entry points
// (the adapter port that discovered the target as local port) or, with
// --v1, the version 1 ones; the answers decoded.
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "arguments.h"
#include "command.h"
#include "access/library.h"
#include "print/lun_identity.h"
#include "print/scsi_decode.h"
#include "access/lun_capacity.h"
#include "access/scsi_session.h"

namespace krvadm {

namespace {

// One set of options for all three commands; each setup function registers only those its command
// accepts, and the rest keep their defaults.
struct ScsiOptions {
    std::string adapter;
    std::string target;
    std::string lun = "0";
    // Optional because page 0x00 is a real page: no value means the standard inquiry data, zero
    // means the list of supported pages.
    std::optional<uint8_t> page; // inquiry only: a vital product data page
    bool v1 = false;
    bool binary = false; // capacity only: binary units
};

// Room for the 8-byte header and 511 LUNs of 8 bytes each: 8 + 511 * 8 = 4096.
constexpr HBA_UINT32 kFirstLunListSize = 4096;
// Upper limit for the second request, whose size comes from the target's own answer; it bounds
// what a wrong length can make us ask for.
constexpr HBA_UINT32 kMaxLunListSize = 1u << 20;

// The adapter port whose discovered ports include the target.
std::optional<HBA_WWN> discoveringPort(const HBA_ENTRYPOINTSV2 &api, HBA_HANDLE handle, const HBA_WWN &target) {
    HBA_ADAPTERATTRIBUTES attributes{};
    if (api.GetAdapterAttributesHandler(handle, &attributes) != HBA_STATUS_OK)
        return std::nullopt;
    // Walks the adapter's ports in order and returns the first match, so a target seen through
    // several ports is reached through the lowest-numbered one.
    for (HBA_UINT32 p = 0; p < attributes.NumberOfPorts; ++p) {
        HBA_PORTATTRIBUTES own{};
        // A port that cannot be read is skipped, so that the target can still be found through
        // another.
        if (api.GetAdapterPortAttributesHandler(handle, p, &own) != HBA_STATUS_OK)
            continue;
        for (HBA_UINT32 d = 0; d < own.NumberofDiscoveredPorts; ++d) {
            HBA_PORTATTRIBUTES remote{};
            // The status is tested first, so `remote` is compared only when the call filled it.
            if (api.GetDiscoveredPortAttributesHandler(handle, p, d, &remote) == HBA_STATUS_OK &&
                sameWwn(remote.PortWWN, target))
                return own.PortWWN;
        }
    }
    return std::nullopt;
}

// Parses the command line's target and LUN; prints what is wrong.
std::optional<Destination> destinationOf(const ScsiOptions &o) {
    auto target = targetArgument(o.target);
    // The LUN is parsed only after a good target, so at most one of the two is complained about,
    // and the single test of `lun` below covers both failures.
    auto lun = target ? lunArgument(o.lun) : std::nullopt;
    if (!lun)
        return std::nullopt;
    // The local port is not set here; findLocalPort adds it when the version 2 commands are used.
    Destination d;
    d.target = *target;
    d.lun = *lun;
    return d;
}

// For the version 2 commands, the adapter port that discovered the target
// becomes the local port; false (printed) when none did.
bool findLocalPort(const Library &library, HBA_HANDLE handle, const ScsiOptions &o, Destination &d) {
    auto local = discoveringPort(library.api(), handle, d.target);
    if (!local) {
        fail("adapter " + o.adapter + " has not discovered target port " + o.target + " (see krvadm targets)");
        return false;
    }
    d.local = *local;
    return true;
}

// Prints why the command did not succeed; false then.
bool succeeded(const Answer &a, const std::string &what) {
    auto failure = failureOf(a, what);
    if (failure)
        fail(*failure);
    return !failure;
}

// Qualifier 2 and the values from 4 up fall to "reserved".
Term qualifierName(uint8_t qualifier) {
    switch (qualifier) {
    case 0: return term("connected");
    case 1: return term("not connected");
    case 3: return term("no logical unit");
    default: return term("reserved");
    }
}

Report standardInquiry(const std::vector<uint8_t> &d) {
    InquiryIdentity id = parseInquiry(d);
    Record r{
        {"peripheral_type", "Peripheral type", term(peripheralTypeName(id.peripheralType))},
        {"qualifier", "Qualifier", qualifierName(id.qualifier)},
        {"vendor", "Vendor", id.vendor},
        {"product", "Product", id.product},
        {"revision", "Revision", id.revision},
        {"removable", "Removable", id.removable},
        {"version", "Version", Hex{id.version, 2}},
    };
    return Report().record("inquiry", "Inquiry", std::move(r));
}

// The designators of the device identification page.
Report deviceIdentification(std::span<const uint8_t> body) {
    // Indexed by the association without a check, so the table needs an entry for each value of
    // that two-bit field, 0 to 3.
    static constexpr const char *kAssociations[] = {"logical unit", "target port", "target device", "reserved"};
    // Entry n names designator type n; types from 9 up, past the table's end, are shown as
    // "reserved".
    static constexpr const char *kTypes[] = {"vendor specific", "T10 vendor id", "EUI-64", "NAA",
                                             "relative target port", "target port group", "logical unit group",
                                             "MD5", "SCSI name"};
    Table t{{{"association", "Association"}, {"type", "Type"}, {"identifier", "Identifier"}}, {}};
    for (const Designator &d : designators(body)) {
        // Only code set 1, binary, is shown as bytes; every other value is shown as text.
        bool text = d.codeSet != 1; // code set 2 ASCII, 3 UTF-8
        t.add({term(kAssociations[d.association]), term(d.type < std::size(kTypes) ? kTypes[d.type] : "reserved"),
               text ? Value{asciiField(d.identifier)} : Value{Bytes{{d.identifier.begin(), d.identifier.end()}}}});
    }
    return Report().table("designators", "Device identification", std::move(t));
}

Report vitalProductData(uint8_t page, const std::vector<uint8_t> &d) {
    // The page length is the big-endian number in bytes 2 and 3 and does not count the 4-byte
    // header: 00 83 00 30 means 48 bytes of body from byte 4. An answer shorter than the header
    // counts as an empty page.
    std::size_t length = d.size() >= 4 ? readBig(within(d, 2, 2)) : 0;
    std::span<const uint8_t> body = within(d, 4, length);
    switch (page) {
    case 0x00: {
        Words pages{{body.begin(), body.end()}, 2};
        return Report().record("supported_pages", "Supported pages", {{"pages", "Pages", pages}});
    }
    case 0x80:
        return Report().record("unit_serial_number", "Unit serial number",
                               {{"serial_number", "Serial number", asciiField(body)}});
    case 0x83:
        return deviceIdentification(body);
    default:
        return Report().record("page", "Page",
                               {{"page", "Page", Hex{page, 2}}, {"data", "Data", Bytes{{body.begin(), body.end()}}}});
    }
}

// Opens the adapter, resolves the destination and runs `body` on a session.
template <typename Body> int withSession(Context &context, const ScsiOptions &o, Body body) {
    // The arguments are parsed before the adapter is touched, so a mistyped target or LUN ends
    // with the usage exit code and sends nothing.
    auto destination = destinationOf(o);
    if (!destination)
        return kExitUsage;
    auto adapter = adapterArgument(context, o.adapter);
    if (!adapter)
        return kExitFailed;
    Library &library = context.library();
    // Must outlive the call of `body`, since the session works on this handle.
    AdapterHandle handle(library, *adapter);
    if (!handle)
        return fail("cannot open adapter " + o.adapter);
    // With --v1 the search is skipped and the local port stays unset, as those commands take none.
    if (!o.v1 && !findLocalPort(library, handle.get(), o, *destination))
        return kExitFailed;
    return body(Session(library, handle.get(), *destination, o.v1));
}

int inquiry(Context &context, const ScsiOptions &o) {
    const std::optional<uint8_t> &page = o.page;
    return withSession(context, o, [&](const Session &s) {
        Answer a = s.inquiry(page.has_value(), page.value_or(0));
        if (!succeeded(a, "INQUIRY"))
            return kExitFailed;
        // The decoder is picked by the page asked for, not by the page code in the answer.
        context.show(page ? vitalProductData(*page, a.data) : standardInquiry(a.data));
        return kExitOk;
    });
}

int reportLuns(Context &context, const ScsiOptions &o) {
    return withSession(context, o, [&](const Session &s) {
        Answer a = s.reportLuns(kFirstLunListSize);
        if (!succeeded(a, "REPORT LUNS"))
            return kExitFailed;
        // A list longer than the room: ask once more with room for all of it.
        uint64_t needed = a.data.size() >= 4 ? readBig(within(a.data, 0, 4)) + 8 : 0;
        // The list length leaves out its own 8-byte header, hence the 8 added above. 600 LUNs give
        // 4800 + 8 = 4808, more than 4096, so the command is sent again with 4808; 511 LUNs need
        // exactly 4096 and fit the first time. Above the limit the first answer is kept.
        if (needed > kFirstLunListSize && needed <= kMaxLunListSize) {
            a = s.reportLuns(static_cast<HBA_UINT32>(needed));
            if (!succeeded(a, "REPORT LUNS"))
                return kExitFailed;
        }
        Table t{{{"lun", "LUN"}, {"addressing", "Addressing"}, {"fcp_lun", "FCP LUN"}}, {}};
        // A LUN without a plain number keeps its row with that cell empty; the eight-byte FCP LUN
        // still identifies it.
        for (const ReportedLun &l : parseLunList(a.data))
            t.add({l.number ? Value{*l.number} : Value{}, term(l.addressing), Id64{l.fcpLun}});
        context.show(Report().table("luns", "LUNs", std::move(t)));
        return kExitOk;
    });
}

int capacity(Context &context, const ScsiOptions &o) {
    return withSession(context, o, [&](const Session &s) {
        // Three outcomes: no capacity and a reason; a capacity with a reason, when only a lower
        // bound is known; a capacity and an empty `failure`. The second still shows its record but
        // exits as failed, so a script does not take the bound for the true size.
        std::string failure;
        auto c = readTrueCapacity(s, failure);
        if (!c)
            return fail(failure);
        if (!failure.empty())
            fail(failure); // only the lower bound is known
        Record r{
            {"last_lba", "Last LBA", Hex{c->lastLba, 8}},
            {"block_size", "Block size", c->blockSize},
            {"blocks", "Blocks", c->blocks},
            {"capacity_bytes", "Capacity (bytes)", c->bytes},
            {"capacity", "Capacity", capacityText(*c, o.binary ? Units::Binary : Units::Decimal)},
            {"larger_than_reported", "Larger than reported", c->beyond},
        };
        context.show(Report().record("capacity", "Capacity", std::move(r)));
        return failure.empty() ? kExitOk : kExitFailed;
    });
}

// Registers what the three commands share; report-luns uses it directly as its setup, so an option
// added here appears in all of them.
void addDestination(CLI::App &command, ScsiOptions &o) {
    command.add_option("ADAPTER", o.adapter, "Adapter index or name")->required();
    command.add_option("TARGET-WWPN", o.target, std::string("Port WWN of the target: ") + kWwnForms)
        ->required();
    // Not required: when left out, the "0" from ScsiOptions stands and is parsed like a typed one.
    command.add_option("LUN", o.lun,
                       "LUN number (as the OS numbers it), eight bytes 00:05:00:00:00:00:00:00, or 0x...; "
                       "default 0");
    command.add_flag("--v1", o.v1, "Use the version 1 commands (no local port)");
}

void capacitySetup(CLI::App &command, ScsiOptions &o) {
    addDestination(command, o);
    command.add_flag("--binary", o.binary, "The capacity in binary units (GiB) instead of decimal ones (GB)");
}

void inquirySetup(CLI::App &command, ScsiOptions &o) {
    addDestination(command, o);
    // The empty range admits every value of a byte; pages without a decoder of their own are shown
    // as raw data by vitalProductData.
    addNumber(command, "--page", o.page, Range<uint8_t>{}, "Vital product data page to read (0x00, 0x80, 0x83, ...)");
}

} // namespace

void addScsiCommands(CommandSet &commands) {
    commands.add<ScsiOptions>("inquiry", "Send INQUIRY to a LUN of a target port", inquirySetup, inquiry);
    commands.add<ScsiOptions>("report-luns", "Send REPORT LUNS to a target port", addDestination, reportLuns);
    commands.add<ScsiOptions>("capacity",
                              "Send READ CAPACITY to a LUN of a target port (and READ CAPACITY(16) for a unit "
                              "of 2^32 blocks and more)",
                              capacitySetup, capacity);
}

} // namespace krvadm

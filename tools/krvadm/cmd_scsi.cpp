// krvadm inquiry|luns|capacity ADAPTER TARGET-WWPN [LUN]: SCSI commands to a
// target port the adapter discovered, through the version 2 entry points
// (the adapter port that discovered the target as local port) or, with
// --v1, the version 1 ones; the answers decoded.
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "arguments.h"
#include "command.h"
#include "library.h"
#include "scsi_decode.h"

namespace krvadm {

namespace {

// Sends INQUIRY, REPORT LUNS or READ CAPACITY to a logical unit behind a target port and decodes
// the answer into a report. The three commands share withSession, which parses the target and LUN,
// opens the adapter, finds the local port unless --v1 is given, and then runs the command's lambda
// on a Session. Target and LUN are parsed before the adapter is looked up, so a mistyped one ends
// with the usage exit code and touches no hardware. Each lambda checks the answer with succeeded
// before it decodes any data.
struct ScsiOptions {
    std::string adapter;
    std::string target;
    std::string lun = "0";
    std::optional<uint8_t> page; // inquiry only: a vital product data page
    bool v1 = false;
};

constexpr HBA_UINT32 kInquirySize = 255;
constexpr HBA_UINT32 kFirstLunListSize = 4096;
constexpr HBA_UINT32 kMaxLunListSize = 1u << 20;
constexpr HBA_UINT32 kCapacitySize = 8;
constexpr HBA_UINT32 kSenseSize = 96;
constexpr uint8_t kStatusGood = 0x00;
constexpr uint8_t kStatusCheckCondition = 0x02;
constexpr uint64_t kLastLba10 = 0xFFFFFFFF;

// What the command names, resolved.
struct Destination {
    HBA_WWN target{};
    HBA_WWN local{}; // the adapter port that discovered the target
    uint64_t lun = 0;
};

struct Answer {
    HBA_STATUS status = HBA_STATUS_OK;
    uint8_t scsiStatus = kStatusGood;
    std::vector<uint8_t> data;
    std::vector<uint8_t> sense;
};

bool sameWwn(const HBA_WWN &a, const HBA_WWN &b) { return std::memcmp(a.wwn, b.wwn, sizeof a.wwn) == 0; }

// The adapter port whose discovered ports include the target.
std::optional<HBA_WWN> discoveringPort(const HBA_ENTRYPOINTSV2 &api, HBA_HANDLE handle, const HBA_WWN &target) {
    // Searches ports in ascending order and stops at the first match, so when two ports see the
    // target the lower-numbered one becomes the local port.
    HBA_ADAPTERATTRIBUTES attributes{};
    if (api.GetAdapterAttributesHandler(handle, &attributes) != HBA_STATUS_OK)
        return std::nullopt;
    for (HBA_UINT32 p = 0; p < attributes.NumberOfPorts; ++p) {
        HBA_PORTATTRIBUTES own{};
        // A port that cannot be read is skipped rather than ending the search, since another port
        // may still have discovered the target.
        if (api.GetAdapterPortAttributesHandler(handle, p, &own) != HBA_STATUS_OK)
            continue;
        for (HBA_UINT32 d = 0; d < own.NumberofDiscoveredPorts; ++d) {
            HBA_PORTATTRIBUTES remote{};
            // The status is tested first so that the WWN is compared only after a successful read.
            // What is returned is the adapter's own port, not the remote one.
            if (api.GetDiscoveredPortAttributesHandler(handle, p, d, &remote) == HBA_STATUS_OK &&
                sameWwn(remote.PortWWN, target))
                return own.PortWWN;
        }
    }
    return std::nullopt;
}

// Parses the command line's target and LUN; prints what is wrong.
std::optional<Destination> destinationOf(const ScsiOptions &o) {
    auto wwn = parseWwn(o.target);
    if (!wwn) {
        usage("not a port WWN: " + o.target + " (" + kWwnForms + ")");
        return std::nullopt;
    }
    auto lun = parseLunText(o.lun);
    if (!lun) {
        usage("not a LUN: " + o.lun + " (a LUN number, eight bytes such as 00:05:00:00:00:00:00:00, or 0x...)");
        return std::nullopt;
    }
    Destination d;
    std::memcpy(d.target.wwn, wwn->data(), wwn->size());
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

// One command, either version. `v1` and `v2` call the entry points.
template <typename V1, typename V2> Answer send(bool version1, HBA_UINT32 size, V1 v1, V2 v2) {
    Answer a;
    a.data.assign(size, 0);
    a.sense.assign(kSenseSize, 0);
    if (version1) {
        a.status = v1(a.data.data(), size, a.sense.data(), kSenseSize);
        if (a.status == HBA_STATUS_SCSI_CHECK_CONDITION)
            a.scsiStatus = kStatusCheckCondition;
        return a;
    }
    HBA_UINT32 dataSize = size, senseSize = kSenseSize;
    a.status = v2(a.data.data(), &dataSize, &a.scsiStatus, a.sense.data(), &senseSize);
    a.data.resize(std::min(dataSize, size));
    a.sense.resize(std::min(senseSize, kSenseSize));
    return a;
}

class Session {
  public:
    Session(const Library &library, HBA_HANDLE handle, const Destination &d, bool v1)
        : api_(library.api()), handle_(handle), d_(d), v1_(v1) {}

    Answer inquiry(bool evpd, uint8_t page) const {
        return send(
            v1_, kInquirySize,
            [&](void *r, HBA_UINT32 n, void *s, HBA_UINT32 sn) {
                return call(api_.ScsiInquiryHandler, handle_, d_.target, lun(), evpd ? 1 : 0, page, r, n, s, sn);
            },
            [&](void *r, HBA_UINT32 *n, HBA_UINT8 *st, void *s, HBA_UINT32 *sn) {
                return call(api_.ScsiInquiryV2Handler, handle_, d_.local, d_.target, lun(), evpd ? 1 : 0, page, r, n,
                            st, s, sn);
            });
    }

    Answer reportLuns(HBA_UINT32 size) const {
        return send(
            v1_, size,
            [&](void *r, HBA_UINT32 n, void *s, HBA_UINT32 sn) {
                return call(api_.ReportLUNsHandler, handle_, d_.target, r, n, s, sn);
            },
            [&](void *r, HBA_UINT32 *n, HBA_UINT8 *st, void *s, HBA_UINT32 *sn) {
                return call(api_.ScsiReportLUNsV2Handler, handle_, d_.local, d_.target, r, n, st, s, sn);
            });
    }

    Answer readCapacity() const {
        return send(
            v1_, kCapacitySize,
            [&](void *r, HBA_UINT32 n, void *s, HBA_UINT32 sn) {
                return call(api_.ReadCapacityHandler, handle_, d_.target, lun(), r, n, s, sn);
            },
            [&](void *r, HBA_UINT32 *n, HBA_UINT8 *st, void *s, HBA_UINT32 *sn) {
                return call(api_.ScsiReadCapacityV2Handler, handle_, d_.local, d_.target, lun(), r, n, st, s, sn);
            });
    }

  private:
    template <typename F, typename... Args> static HBA_STATUS call(F f, Args... args) {
        return f ? f(args...) : HBA_STATUS_ERROR_NOT_SUPPORTED;
    }
    HBA_UINT64 lun() const { return static_cast<HBA_UINT64>(d_.lun); }

    const HBA_ENTRYPOINTSV2 &api_;
    HBA_HANDLE handle_;
    Destination d_;
    bool v1_;
};

// Prints why the command did not succeed; false then.
bool succeeded(const Answer &a, const std::string &what) {
    if (a.status == HBA_STATUS_SCSI_CHECK_CONDITION || a.scsiStatus == kStatusCheckCondition) {
        auto sense = parseSense(a.sense);
        fail(what + ": check condition: " + (sense ? describeSense(*sense) : std::string("no sense data")));
        return false;
    }
    if (a.status != HBA_STATUS_OK) {
        fail(what + " failed: " + statusName(a.status));
        return false;
    }
    if (a.scsiStatus != kStatusGood) {
        fail(what + ": SCSI status " + scsiStatusName(a.scsiStatus));
        return false;
    }
    return true;
}

std::string ascii(std::span<const uint8_t> bytes) {
    std::string s(bytes.begin(), bytes.end());
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    return s;
}

std::span<const uint8_t> within(const std::vector<uint8_t> &data, std::size_t at, std::size_t n) {
    if (at >= data.size())
        return {};
    return std::span(data).subspan(at, std::min(n, data.size() - at));
}

// Value 2 and those above 3 have no name here and show as reserved.
Term qualifierName(uint8_t qualifier) {
    switch (qualifier) {
    case 0: return term("connected");
    case 1: return term("not connected");
    case 3: return term("no logical unit");
    default: return term("reserved");
    }
}

Report standardInquiry(const std::vector<uint8_t> &d) {
    uint8_t first = d.empty() ? 0 : d[0];
    Record r{
        {"peripheral_type", "Peripheral type", term(peripheralTypeName(first & 0x1F))},
        {"qualifier", "Qualifier", qualifierName(first >> 5)},
        {"vendor", "Vendor", ascii(within(d, 8, 8))},
        {"product", "Product", ascii(within(d, 16, 16))},
        {"revision", "Revision", ascii(within(d, 32, 4))},
        {"removable", "Removable", d.size() > 1 && (d[1] & 0x80) != 0},
        {"version", "Version", Hex{d.size() > 2 ? d[2] : 0u, 2}},
    };
    return Report().record("inquiry", "Inquiry", std::move(r));
}

// The designators of the device identification page.
Report deviceIdentification(std::span<const uint8_t> body) {
    static constexpr const char *kAssociations[] = {"logical unit", "target port", "target device", "reserved"};
    static constexpr const char *kTypes[] = {"vendor specific", "T10 vendor id", "EUI-64", "NAA",
                                             "relative target port", "target port group", "logical unit group",
                                             "MD5", "SCSI name"};
    Table t{{{"association", "Association"}, {"type", "Type"}, {"identifier", "Identifier"}}, {}};
    for (std::size_t at = 0; at + 4 <= body.size();) {
        std::size_t length = body[at + 3];
        std::span<const uint8_t> id = body.subspan(at + 4, std::min(length, body.size() - at - 4));
        uint8_t type = body[at + 1] & 0x0F;
        bool text = (body[at] & 0x0F) != 1; // code set 2 ASCII, 3 UTF-8
        t.add({term(kAssociations[(body[at + 1] >> 4) & 0x03]),
               term(type < std::size(kTypes) ? kTypes[type] : "reserved"),
               text ? Value{ascii(id)} : Value{Bytes{{id.begin(), id.end()}}}});
        at += 4 + length;
    }
    return Report().table("designators", "Device identification", std::move(t));
}

Report vitalProductData(uint8_t page, const std::vector<uint8_t> &d) {
    std::size_t length = d.size() >= 4 ? readBig(within(d, 2, 2)) : 0;
    std::span<const uint8_t> body = within(d, 4, length);
    switch (page) {
    case 0x00: {
        Words pages{{body.begin(), body.end()}, 2};
        return Report().record("supported_pages", "Supported pages", {{"pages", "Pages", pages}});
    }
    case 0x80:
        return Report().record("unit_serial_number", "Unit serial number",
                               {{"serial_number", "Serial number", ascii(body)}});
    case 0x83:
        return deviceIdentification(body);
    default:
        return Report().record("page", "Page",
                               {{"page", "Page", Hex{page, 2}}, {"data", "Data", Bytes{{body.begin(), body.end()}}}});
    }
}

// Opens the adapter, resolves the destination and runs `body` on a session.
template <typename Body> int withSession(Context &context, const ScsiOptions &o, Body body) {
    auto destination = destinationOf(o);
    if (!destination)
        return kExitUsage;
    auto adapter = adapterArgument(context, o.adapter);
    if (!adapter)
        return kExitFailed;
    Library &library = context.library();
    // The handle must outlive the session built on it. Both end with this function, so `body` must
    // not keep the Session it is given.
    AdapterHandle handle(library, *adapter);
    if (!handle)
        return fail("cannot open adapter " + o.adapter);
    // Version 1 commands carry no local port, so with --v1 the search through the discovered ports
    // is skipped.
    if (!o.v1 && !findLocalPort(library, handle.get(), o, *destination))
        return kExitFailed;
    return body(Session(library, handle.get(), *destination, o.v1));
}

int inquiry(Context &context, const ScsiOptions &o) {
    const std::optional<uint8_t> &page = o.page;
    return withSession(context, o, [&](const Session &s) {
        // The flag, not the page number, decides what is asked: without --page the 0 is a mere
        // filler, while --page 0 asks for the supported pages list.
        Answer a = s.inquiry(page.has_value(), page.value_or(0));
        if (!succeeded(a, "INQUIRY"))
            return kExitFailed;
        context.show(page ? vitalProductData(*page, a.data) : standardInquiry(a.data));
        return kExitOk;
    });
}

int luns(Context &context, const ScsiOptions &o) {
    return withSession(context, o, [&](const Session &s) {
        Answer a = s.reportLuns(kFirstLunListSize);
        if (!succeeded(a, "REPORT LUNS"))
            return kExitFailed;
        // A list longer than the room: ask once more with room for all of it.
        uint64_t needed = a.data.size() >= 4 ? readBig(within(a.data, 0, 4)) + 8 : 0;
        if (needed > kFirstLunListSize && needed <= kMaxLunListSize) {
            a = s.reportLuns(static_cast<HBA_UINT32>(needed));
            if (!succeeded(a, "REPORT LUNS"))
                return kExitFailed;
        }
        Table t{{{"lun", "LUN"}, {"addressing", "Addressing"}, {"fcp_lun", "FCP LUN"}}, {}};
        for (const ReportedLun &l : parseLunList(a.data))
            t.add({l.number ? Value{*l.number} : Value{}, term(l.addressing), Id64{l.fcpLun}});
        context.show(Report().table("luns", "LUNs", std::move(t)));
        return kExitOk;
    });
}

int capacity(Context &context, const ScsiOptions &o) {
    return withSession(context, o, [&](const Session &s) {
        Answer a = s.readCapacity();
        if (!succeeded(a, "READ CAPACITY"))
            return kExitFailed;
        if (a.data.size() < kCapacitySize)
            return fail("READ CAPACITY returned " + std::to_string(a.data.size()) + " bytes, not 8");
        uint64_t lastLba = readBig(within(a.data, 0, 4));
        uint64_t blockSize = readBig(within(a.data, 4, 4));
        uint64_t blocks = lastLba + 1;
        bool beyond = lastLba == kLastLba10; // the unit is larger than READ CAPACITY(10) can say
        Record r{
            {"last_lba", "Last LBA", Hex{lastLba, 8}},
            {"block_size", "Block size", blockSize},
            {"blocks", "Blocks", blocks},
            {"capacity_bytes", "Capacity (bytes)", blocks * blockSize},
            {"capacity", "Capacity", (beyond ? "at least " : "") + humanBytes(blocks * blockSize)},
            {"larger_than_reported", "Larger than reported", beyond},
        };
        context.show(Report().record("capacity", "Capacity", std::move(r)));
        return kExitOk;
    });
}

// Positional arguments are filled in the order they are added, so this order is the command
// line's. LUN is optional and keeps the "0" from ScsiOptions when left out.
void addDestination(CLI::App &command, ScsiOptions &o) {
    command.add_option("ADAPTER", o.adapter, "Adapter index or name")->required();
    command.add_option("TARGET-WWPN", o.target, std::string("Port WWN of the target: ") + kWwnForms)
        ->required();
    command.add_option("LUN", o.lun,
                       "LUN number (as the OS numbers it), eight bytes 00:05:00:00:00:00:00:00, or 0x...; "
                       "default 0");
    command.add_flag("--v1", o.v1, "Use the version 1 commands (no local port)");
}

// Only INQUIRY has pages, so only it gets --page. Left out, `page` stays empty and the standard
// inquiry is sent.
void inquirySetup(CLI::App &command, ScsiOptions &o) {
    addDestination(command, o);
    addNumber(command, "--page", o.page, Range<uint8_t>{}, "Vital product data page to read (0x00, 0x80, 0x83, ...)");
}

} // namespace

void addScsiCommands(CommandSet &commands) {
    commands.add<ScsiOptions>("inquiry", "Send INQUIRY to a LUN of a target port", inquirySetup, inquiry);
    commands.add<ScsiOptions>("luns", "Send REPORT LUNS to a target port", addDestination, luns);
    commands.add<ScsiOptions>("capacity", "Send READ CAPACITY to a LUN of a target port", addDestination,
                              capacity);
}

} // namespace krvadm

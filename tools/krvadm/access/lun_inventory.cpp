/*
 * Walks one adapter port by port, reads the target mapping of each, and turns every mapping entry
 * the caller's filter keeps into one LunFacts. The filter sees the path alone, before any SCSI
 * command goes to the LUN; then the LUN is asked, and last its devices are looked up by host
 * address. Failures are said on the way and kept in the return value, so one bad port or LUN does
 * not stop the rest.
 */
#include "access/lun_inventory.h"

#include <charconv>
#include <map>
#include <regex>

#include <fmt/format.h>

#include "access/adapter_access.h"
#include "access/lun_capacity.h"
#include "access/mapping_table.h"
#include "access/scsi_session.h"
#include "command.h"
#include "host/scsi_devices.h"
#include "print/field_text.h"
#include "print/lun_identity.h"

namespace krvadm {

namespace {

constexpr uint8_t kPageDeviceIdentification = 0x83;

// The SCSI host number in a port's OS device name: the sysfs host directory
// (/sys/class/scsi_host/host5) or the driver's procfs file (/proc/scsi/ravn/3).
std::optional<uint64_t> hostNumber(const std::string &portDevice) {
    // Each alternative has its own group, so after a match exactly one of m[1] and m[2] is set.
    // The whole name must match: /sys/class/scsi_host/host5 gives 5, the same with /device behind
    // it gives nothing.
    static const std::regex kHostName(R"(/sys/class/scsi_host/host([0-9]+)|/proc/scsi/[^/]+/([0-9]+))");
    std::smatch m;
    if (!std::regex_match(portDevice, m, kHostName))
        return std::nullopt;
    std::string digits = m[1].matched ? m[1].str() : m[2].str();
    uint64_t host = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), host);
    // Digits too many for 64 bits make from_chars report an error, and the port then counts as
    // having no host number.
    return error == std::errc() && end == digits.data() + digits.size() ? std::optional(host) : std::nullopt;
}

// The constant result lets a caller say a failure and record it in one expression.
bool warn(const std::string &message) {
    fail(message);
    return false;
}

// The devices of the LUN: the library's name where it is a device node
// (drivers 8.0 and 8.1), and what sysfs holds for its address.
void findDevices(LunFacts &facts) {
    const LunPath &p = facts.path;
    if (p.libraryName.starts_with("/dev/"))
        facts.device = p.libraryName;
    // Without a host number there is no address to look up, so a device node named by the library
    // is all that can be known.
    if (!p.host)
        return;
    HostDevices found = hostDevices({*p.host, p.channel, p.target, p.lun});
    if (facts.device.empty())
        facts.device = found.device;
    facts.generic = found.generic;
    facts.hostBytes = found.bytes;
}

// What the LUN answers; false when a command failed (said).
bool askLun(Library &library, HBA_HANDLE handle, LunFacts &facts) {
    const LunPath &p = facts.path;
    Session session(library, handle, Destination{p.targetWwn, p.initiator, p.fcpLun}, false);
    std::string where = fmt::format("LUN {} of target port {} on adapter {}", textOf(Id64{p.fcpLun}),
                                    textOf(wwnOf(p.targetWwn.wwn)), p.adapter);
    Answer inquiry = session.inquiry(false, 0);
    // Without an INQUIRY answer the peripheral type is unknown, so nothing more is asked of this
    // LUN.
    if (auto failure = failureOf(inquiry, "INQUIRY"))
        return warn(where + ": " + *failure);
    facts.identity = parseInquiry(inquiry.data);
    bool ok = true;
    // The identity is the unit's, whichever path asks: the version 1
    // command, which needs no local port check, asks at a third of the cost.
    Session anyPath(library, handle, Destination{p.targetWwn, p.initiator, p.fcpLun}, true);
    Answer page = anyPath.inquiry(true, kPageDeviceIdentification);
    if (!failureOf(page, "INQUIRY"))
        facts.wwid = lunIdentity(page.data); // a unit without the page has no identity to show
    if (hasBlocks(facts.identity->peripheralType)) {
        std::string failure;
        facts.capacity = readTrueCapacity(session, failure);
        // The text is tested, not the capacity: after a saturated short answer there can be both a
        // lower bound to keep and a failure to say.
        if (!failure.empty())
            ok = warn(where + ": " + failure);
    }
    return ok;
}

// The states of the ports the adapter port discovered, by port WWN.
std::map<std::string, uint32_t> discoveredStates(Library &library, HBA_HANDLE handle, uint32_t port,
                                                 const HBA_PORTATTRIBUTES &own) {
    std::map<std::string, uint32_t> out;
    for (uint32_t d = 0; d < own.NumberofDiscoveredPorts; ++d) {
        HBA_PORTATTRIBUTES remote{};
        // A port that cannot be read is left out without a message; paths to it keep the
        // HBA_PORTSTATE_UNKNOWN that gatherLuns starts with.
        if (library.api().GetDiscoveredPortAttributesHandler(handle, port, d, &remote) == HBA_STATUS_OK)
            out[std::string(reinterpret_cast<const char *>(remote.PortWWN.wwn), sizeof remote.PortWWN.wwn)] =
                remote.PortState;
    }
    return out;
}

} // namespace

uint32_t pathState(const LunPath &p) { return p.portState == HBA_PORTSTATE_ONLINE ? p.targetState : p.portState; }

// The order decides: an exact SCSI capacity, then the block device's size, then the lower bound.
// With `beyond` set and hostBytes 4000000000000, that number is shown as exact; without hostBytes
// the bound is shown with atLeast true.
std::optional<ShownSize> shownSize(const LunFacts &f) {
    if (f.capacity && !f.capacity->beyond)
        return ShownSize{f.capacity->bytes, false};
    if (f.hostBytes)
        return ShownSize{*f.hostBytes, false};
    if (f.capacity)
        return ShownSize{f.capacity->bytes, true};
    return std::nullopt;
}

bool gatherLuns(Library &library, uint32_t adapter, const std::function<bool(const LunPath &)> &wanted,
                std::vector<LunFacts> &out) {
    std::string label = std::to_string(adapter);
    std::string why;
    auto open = openAdapter(library, adapter, label, why);
    if (!open)
        return warn(why);
    bool ok = true;
    for (uint32_t p = 0; p < open->ports; ++p) {
        auto port = readPort(library, *open, p, why);
        if (!port) {
            ok = warn(why);
            continue;
        }
        HBA_STATUS status = HBA_STATUS_OK;
        auto mapping = readPortMapping(library.api(), open->handle->get(), port->PortWWN, status);
        if (!mapping) {
            ok = warn("reading the target mappings of port " + std::to_string(p) + " of adapter " + label +
                      " failed: " + statusName(status));
            continue;
        }
        auto host = hostNumber(fieldText(port->OSDeviceName));
        auto states = discoveredStates(library, open->handle->get(), p, *port);
        for (const HBA_FCPSCSIENTRYV2 &entry : *mapping) {
            LunFacts facts;
            facts.path = LunPath{open->name,
                                 p,
                                 port->PortWWN,
                                 port->PortState,
                                 host,
                                 entry.ScsiId.ScsiBusNumber,
                                 entry.ScsiId.ScsiTargetNumber,
                                 entry.ScsiId.ScsiOSLun,
                                 entry.FcpId.PortWWN,
                                 HBA_PORTSTATE_UNKNOWN,
                                 static_cast<uint64_t>(entry.FcpId.FcpLun),
                                 fieldText(entry.ScsiId.OSDeviceName)};
            // Must be the same key discoveredStates builds: the raw bytes with an explicit length,
            // since a WWN may contain zero bytes that would end a C string.
            auto known = states.find(std::string(reinterpret_cast<const char *>(entry.FcpId.PortWWN.wwn), 8));
            if (known != states.end())
                facts.path.targetState = known->second;
            if (!wanted(facts.path))
                continue;
            // askLun stands left of && so that it runs even after an earlier failure; the other
            // way round, one failure would leave all later LUNs unasked.
            ok = askLun(library, open->handle->get(), facts) && ok;
            findDevices(facts);
            // A LUN whose commands failed is listed too, with the fields that could be filled.
            out.push_back(std::move(facts));
        }
    }
    return ok;
}

} // namespace krvadm

// RNID: each adapter keeps its management information, set and read by the
// application and saved as the item of the part "rnid"; RNID sent to a
// discovered node or port is answered with the general topology discovery
// format of node identification data (its port and node names and its own
// management information). Both come from the "rnid" objects of the world
// file's adapters and discovered ports; the WWN is by default the node's.
#include <algorithm>
#include <array>
#include <cstring>

#include "control/journal.h"
#include "hba/fill.h"
#include "pqd/pqd.h"
#include "scsi/reach.h"
#include "scsi/wire.h"
#include "world/model_bytes.h"
#include "world/world.h"
#include "world/world_reader.h"

using namespace pqdsim;

namespace {

constexpr uint8_t kLsAccept = 0x02;
constexpr uint8_t kTopologyDiscoveryFormat = 0xDF;
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kCommonSize = 16;   // port name, node name
constexpr std::size_t kSpecificSize = 52; // general topology discovery data
constexpr std::size_t kVendorUniqueSize = 16;
// 8 + 16 + 52 = 76 bytes. The vendor unique bytes are not added, as they are the first 16 of the
// 52 specific ones.
constexpr std::size_t kAnswerSize = kHeaderSize + kCommonSize + kSpecificSize;

// The caller sets the default WWN in `m` beforehand. The reserved field is not read from the
// world.
void readManagementInfo(const WorldReader &r, ManagementInfo &m) {
    r.wwn("wwn", m.wwn);
    r.u32("unit_type", m.unitType);
    r.u32("port_id", m.portId);
    r.u32("attached_nodes", m.attachedNodes);
    r.u16("ip_version", m.ipVersion);
    r.u16("udp_port", m.udpPort);
    r.hexBytes("ip_address", m.ipAddress);
    r.u16("topology_flags", m.topologyFlags);
}

struct RnidState : PartState {
    ManagementInfo info; // the adapter's own
};

class RnidPart : public PartOf<RnidState> {
  public:
    using PartOf::PartOf;

    // The adapter's own information goes into this part's state, that of a discovered port into
    // its RemotePort. The item saved below therefore covers the adapter's own alone. Each WWN
    // default is set before the "rnid" object is read, so that a "wwn" given there replaces it.
    void read(const WorldReader &r, Adapter &a) const override {
        ManagementInfo &own = of(a).info;
        own.wwn = a.nodeWwn;
        r.object("rnid", [&](const WorldReader &item) { readManagementInfo(item, own); });
        eachDiscovered(r, a, [](const WorldReader &item, Port &, RemotePort &remote) {
            remote.rnid.wwn = remote.nodeWwn;
            item.object("rnid", [&](const WorldReader &info) { readManagementInfo(info, remote.rnid); });
        });
    }

    std::vector<uint32_t> items(const Adapter &) const override { return {0}; }
    void save(const Adapter &a, uint32_t, state::ByteWriter &w) const override {
        saved::kManagementInfo.save(w, of(a).info);
    }
    bool load(Adapter &a, uint32_t item, state::ByteReader &r) const override {
        saved::kManagementInfo.load(r, of(a).info);
        // Item 0 is the one number items() hands out; another is reported as not loaded.
        return item == 0;
    }
};

const RnidPart kRnidPart("rnid");

// Takes over every field, the reserved one too, so that GetRNIDMgmtInfo gives back what the
// application set.
void toModel(const HBA_MGMTINFO &in, ManagementInfo &out) {
    out.wwn = fromHbaWwn(in.wwn);
    out.unitType = in.unittype;
    out.portId = in.PortId;
    out.attachedNodes = in.NumberOfAttachedNodes;
    out.ipVersion = in.IPVersion;
    out.udpPort = in.UDPPort;
    std::memcpy(out.ipAddress.data(), in.IPAddress, out.ipAddress.size());
    out.reserved = in.reserved;
    out.topologyFlags = in.TopologyDiscoveryFlags;
}

void fromModel(const ManagementInfo &in, HBA_MGMTINFO &out) {
    out = HBA_MGMTINFO{};
    out.wwn = toHbaWwn(in.wwn);
    out.unittype = in.unitType;
    out.PortId = in.portId;
    out.NumberOfAttachedNodes = in.attachedNodes;
    out.IPVersion = in.ipVersion;
    out.UDPPort = in.udpPort;
    std::memcpy(out.IPAddress, in.ipAddress.data(), in.ipAddress.size());
    out.reserved = in.reserved;
    out.TopologyDiscoveryFlags = in.topologyFlags;
}

// Builds the accept at fixed offsets: header 0 to 7, port name 8 to 15, node name 16 to 23, vendor
// unique data 24 to 39, the remaining topology data 40 to 75. The array starts out zeroed, so
// bytes not written here are sent as 0.
std::array<uint8_t, kAnswerSize> rnidAnswer(const RemotePort &r) {
    std::array<uint8_t, kAnswerSize> d{};
    std::span<uint8_t> s(d);
    d[0] = kLsAccept;
    d[4] = kTopologyDiscoveryFormat;
    // The two length bytes, 16 and 52, describe the sections that follow the header and must
    // change with them.
    d[5] = kCommonSize;
    d[7] = kSpecificSize;
    std::copy(r.portWwn.begin(), r.portWwn.end(), d.begin() + kHeaderSize);
    std::copy(r.nodeWwn.begin(), r.nodeWwn.end(), d.begin() + kHeaderSize + 8);
    std::span<uint8_t> specific = s.subspan(kHeaderSize + kCommonSize);
    const ManagementInfo &m = r.rnid;
    // The WWN fills 8 of the 16 vendor unique bytes; the other 8 stay 0.
    std::copy(m.wwn.begin(), m.wwn.end(), specific.begin()); // vendor unique: the management WWN
    std::span<uint8_t> t = specific.subspan(kVendorUniqueSize);
    writeBig(t.subspan(0, 4), m.unitType);
    writeBig(t.subspan(4, 4), m.portId);
    writeBig(t.subspan(8, 4), m.attachedNodes);
    t[12] = 0; // node management
    // The format has one byte for the version and the model 16 bits, so only the low byte is sent:
    // 0x0102 goes out as 0x02.
    t[13] = static_cast<uint8_t>(m.ipVersion);
    writeBig(t.subspan(14, 2), m.udpPort);
    std::copy(m.ipAddress.begin(), m.ipAddress.end(), t.begin() + 16);
    writeBig(t.subspan(32, 2), m.reserved);
    // Bytes 34 and 35 of `t` are the last of its 36, which end the answer at byte 75.
    writeBig(t.subspan(34, 2), m.topologyFlags);
    return d;
}

// The frame shared by the three calls. An injected result returns before the lock is taken and the
// adapter looked up, so the body has no effect then. The lock is held while the body runs, which
// keeps the Adapter reference valid for it. As the index is checked before the body sees the
// arguments, a bad index wins over a null pointer.
template <typename Body> HBA_STATUS onAdapter(Call &call, uint32_t adapter, Access access, Body body) {
    if (call.injected())
        return call.result(static_cast<HBA_STATUS>(*call.injected()));
    WorldLock lock(access);
    Adapter *a = findAdapter(adapter);
    if (!a)
        return call.result(HBA_STATUS_ERROR_ILLEGAL_INDEX);
    return call.result(body(*a));
}

} // namespace

extern "C" HBA_STATUS SetRNIDMgmtInfo(uint32_t adapter, HBA_MGMTINFO *info) {
    Call call("SetRNIDMgmtInfo", adapter);
    // Journalled ahead of the checks, so that a refused or injected call shows its input too.
    if (info)
        call.buffer(info, sizeof *info);
    return onAdapter(call, adapter, Access::Change, [&](Adapter &a) -> HBA_STATUS {
        if (!info)
            return HBA_STATUS_ERROR_ARG;
        toModel(*info, kRnidPart.of(a).info);
        // Must follow toModel, since the item is saved from the part's state.
        kRnidPart.changed(a);
        return HBA_STATUS_OK;
    });
}

extern "C" HBA_STATUS GetRNIDMgmtInfo(uint32_t adapter, HBA_MGMTINFO *info) {
    Call call("GetRNIDMgmtInfo", adapter);
    return onAdapter(call, adapter, Access::Read, [&](Adapter &a) -> HBA_STATUS {
        if (!info)
            return HBA_STATUS_ERROR_ARG;
        fromModel(kRnidPart.of(a).info, *info);
        // The output is journalled only once it is filled; a failed call leaves no buffer.
        call.buffer(info, sizeof *info);
        return HBA_STATUS_OK;
    });
}

extern "C" HBA_STATUS SendRNID(uint32_t adapter, HBA_WWN *wwn, HBA_WWNTYPE wwnType, void *response,
                               HBA_UINT32 *responseSize) {
    // The size is journalled as the caller passed it, before the answer overwrites it; a null
    // pointer counts as 0.
    Call call("SendRNID", adapter, {static_cast<uint64_t>(wwnType), responseSize ? *responseSize : 0u});
    if (wwn)
        call.buffer(wwn, sizeof *wwn);
    return onAdapter(call, adapter, Access::Read, [&](Adapter &a) -> HBA_STATUS {
        // A null response is accepted with a size of 0: the call then succeeds, copies nothing and
        // reports 0 bytes.
        if (!wwn || (wwnType != NODE_WWN && wwnType != PORT_WWN) || !responseSize || (!response && *responseSize))
            return HBA_STATUS_ERROR_ARG;
        const Wwn wanted = fromHbaWwn(*wwn);
        RemotePort *node = nullptr;
        HBA_STATUS reached = reachRemote(
            a, [&](const RemotePort &r) { return (wwnType == NODE_WWN ? r.nodeWwn : r.portWwn) == wanted; }, node);
        // The caller's response and size stay untouched when the port is not reached, and `node`
        // is used only past this point.
        if (reached != HBA_STATUS_OK)
            return reached;
        auto answer = rnidAnswer(*node);
        // A short buffer gets the start of the answer and still HBA_STATUS_OK. The size reported
        // is what was copied, not what the answer needs: 40 gives 40, while 100 gives 76.
        std::size_t n = std::min<std::size_t>(answer.size(), *responseSize);
        // With n at 0 the response may be null, which memcpy does not allow even for no bytes.
        if (n)
            std::memcpy(response, answer.data(), n);
        *responseSize = static_cast<HBA_UINT32>(n);
        call.buffer(response, n);
        return HBA_STATUS_OK;
    });
}

// The driver's FCP target mappings and persistent bindings: every LUN of a
// discovered port that the driver gave a SCSI target id, with the
// ScsiDeviceAddress of its OS device in OSDeviceName (empty when the OS
// made no device of it). A caller's structure with too little room gets
// the entries that fit, the count needed and HBA_STATUS_ERROR_MORE_DATA.
#include <algorithm>
#include <cstring>
#include <vector>

#include "control/journal.h"
#include "hba/fill.h"
#include "pqd/pqd.h"
#include "world/world.h"

using namespace pqdsim;

namespace {

constexpr uint32_t kNoScsiBus = 0; // the driver serves one SCSI channel

struct MappedLun {
    const Port *via; // the adapter's port that discovered the target
    const RemotePort *target;
    const Lun *lun;
};

bool osCanName(const Lun &lun) { return lun.number <= UINT32_MAX; }

void addMapped(const Port &p, std::vector<MappedLun> &out, bool boundOnly) {
    for (const RemotePort &r : p.discovered) {
        if (r.scsiTarget < 0 || (boundOnly && r.binding == Binding::None))
            continue;
        for (const Lun &l : r.luns)
            if (osCanName(l))
                out.push_back({&p, &r, &l});
    }
}

void fillScsiId(const Adapter &a, const MappedLun &m, HBA_SCSIID &out) {
    std::memset(out.OSDeviceName, 0, sizeof out.OSDeviceName);
    auto target = static_cast<uint32_t>(m.target->scsiTarget);
    auto lun = static_cast<uint32_t>(m.lun->number);
    if (m.lun->attached) {
        ScsiDeviceAddress address = locatorOf(a, *m.via, m.target->scsiTarget, lun);
        std::memcpy(out.OSDeviceName, &address, sizeof address);
    }
    out.ScsiBusNumber = kNoScsiBus;
    out.ScsiTargetNumber = target;
    out.ScsiOSLun = lun;
}

void fillFcpId(const MappedLun &m, HBA_FCPID &out) {
    out.FcId = m.target->fcId;
    out.NodeWWN = toHbaWwn(m.target->nodeWwn);
    out.PortWWN = toHbaWwn(m.target->portWwn);
    out.FcpLun = static_cast<HBA_UINT64>(m.lun->fcpLun);
}

// The LU designator of the device identification page, with its header.
void fillLuid(const Lun &lun, HBA_LUID &out) {
    constexpr uint8_t kCodeSetBinary = 0x01, kDesignatorNaa = 0x03;
    std::memset(out.buffer, 0, sizeof out.buffer);
    const uint8_t header[] = {kCodeSetBinary, kDesignatorNaa, 0, static_cast<uint8_t>(lun.naa.size())};
    std::memcpy(out.buffer, header, sizeof header);
    std::memcpy(out.buffer + sizeof header, lun.naa.data(), lun.naa.size());
}

void fillEntry(const Adapter &a, const MappedLun &m, HBA_FCPSCSIENTRY &e) {
    fillScsiId(a, m, e.ScsiId);
    fillFcpId(m, e.FcpId);
}

void fillEntry(const Adapter &a, const MappedLun &m, HBA_FCPSCSIENTRYV2 &e) {
    fillScsiId(a, m, e.ScsiId);
    fillFcpId(m, e.FcpId);
    fillLuid(*m.lun, e.LUID);
}

void fillEntry(const Adapter &a, const MappedLun &m, HBA_FCPBINDINGENTRY &e) {
    e.type = m.target->binding == Binding::ToDid ? TO_D_ID : TO_WWN;
    fillScsiId(a, m, e.ScsiId);
    fillFcpId(m, e.FcpId);
    e.FcId = m.target->fcId;
}

// Fills what fits of the caller's table; the count becomes the number of
// entries there are.
template <typename Table>
HBA_STATUS fillTable(Call &call, const Adapter &a, const std::vector<MappedLun> &luns, Table &table) {
    std::size_t room = table.NumberOfEntries;
    std::size_t filled = std::min(room, luns.size());
    auto *entries = &table.entry[0]; // the caller's array runs past its declared single entry
    for (std::size_t i = 0; i < filled; ++i) {
        entries[i] = {};
        fillEntry(a, luns[i], entries[i]);
    }
    table.NumberOfEntries = static_cast<HBA_UINT32>(luns.size());
    call.buffer(entries, filled * sizeof entries[0]);
    return call.result(luns.size() > room ? HBA_STATUS_ERROR_MORE_DATA : HBA_STATUS_OK);
}

// The common steps: fault, world, adapter, the caller's table, then the
// LUNs that `collect` picks.
template <typename Table, typename Collect>
HBA_STATUS listLuns(Call &call, uint32_t adapter, Table *table, Collect collect) {
    if (table)
        call.buffer(&table->NumberOfEntries, sizeof table->NumberOfEntries);
    if (call.injected())
        return call.result(static_cast<HBA_STATUS>(*call.injected()));
    auto lock = readWorld();
    const Adapter *a = findAdapter(adapter);
    if (!a)
        return call.result(HBA_STATUS_ERROR_ILLEGAL_INDEX);
    if (!table)
        return call.result(HBA_STATUS_ERROR_ARG);
    std::vector<MappedLun> luns;
    if (HBA_STATUS status = collect(*a, luns); status != HBA_STATUS_OK)
        return call.result(status);
    return fillTable(call, *a, luns, *table);
}

} // namespace

extern "C" HBA_STATUS GetFcpTargetMapping(uint32_t adapter, HBA_FCPTARGETMAPPING *mapping) {
    Call call("GetFcpTargetMapping", adapter);
    return listLuns(call, adapter, mapping, [](const Adapter &a, std::vector<MappedLun> &out) -> HBA_STATUS {
        for (const Port &p : a.ports)
            addMapped(p, out, false);
        return HBA_STATUS_OK;
    });
}

extern "C" HBA_STATUS GetFcpPersistentBinding(uint32_t adapter, HBA_FCPBINDING *binding) {
    Call call("GetFcpPersistentBinding", adapter);
    return listLuns(call, adapter, binding, [](const Adapter &a, std::vector<MappedLun> &out) -> HBA_STATUS {
        for (const Port &p : a.ports)
            addMapped(p, out, true);
        return HBA_STATUS_OK;
    });
}

extern "C" HBA_STATUS PQD_GetFcpTargetMappingV2(uint32_t adapter, HBA_WWN *portWWN,
                                                HBA_FCPTARGETMAPPINGV2 *mapping) {
    Call call("PQD_GetFcpTargetMappingV2", adapter);
    if (portWWN)
        call.buffer(portWWN, sizeof *portWWN);
    return listLuns(call, adapter, mapping, [&](const Adapter &a, std::vector<MappedLun> &out) -> HBA_STATUS {
        if (!portWWN)
            return HBA_STATUS_ERROR_ARG;
        for (const Port &p : a.ports) {
            if (p.portWwn == fromHbaWwn(*portWWN)) {
                addMapped(p, out, false);
                return HBA_STATUS_OK;
            }
        }
        return HBA_STATUS_ERROR_ILLEGAL_WWN;
    });
}

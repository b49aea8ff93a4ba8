// Attributes of the ports an adapter port discovered, by index and by WWN.
#include "control/journal.h"
#include "hba/topology.h"
#include "hba/fill.h"
#include "pqd/pqd.h"
#include "world/world.h"

using namespace pqdsim;

namespace {

// Shared by the two exported index queries. The caller passes its own Call, so the outcome is
// reported under the name that was called.
HBA_STATUS discoveredByIndex(Call &call, uint32_t adapter, uint32_t port, uint32_t index,
                             HBA_PORTATTRIBUTES *attributes) {
    auto lock = readWorld();
    const Adapter *a = findAdapter(adapter);
    const Port *p = findPort(adapter, port);
    // The null tests come first because p is dereferenced for the range check. With three
    // discovered ports, indexes 0 to 2 are accepted.
    if (!a || !p || index >= p->discovered.size())
        return call.result(HBA_STATUS_ERROR_ILLEGAL_INDEX);
    if (!attributes)
        return call.result(HBA_STATUS_ERROR_ARG);
    // Checked after the index, so an index out of range on a stale adapter still gives
    // HBA_STATUS_ERROR_ILLEGAL_INDEX.
    if (isStale(*a))
        return call.result(HBA_STATUS_ERROR_STALE_DATA);
    fillRemotePortAttributes(*a, *p, p->discovered[index], *attributes);
    call.buffer(attributes, sizeof *attributes);
    return call.result(HBA_STATUS_OK);
}

} // namespace

// Differs from GetPortAttributesByIndex only in the name given to Call, under which results can be
// injected separately.
extern "C" HBA_STATUS GetDiscoveredPortAttributes(uint32_t adapter, uint32_t port, uint32_t discovered,
                                                  HBA_PORTATTRIBUTES *attributes) {
    Call call("GetDiscoveredPortAttributes", adapter, {port, discovered});
    if (call.injected())
        return call.result(static_cast<HBA_STATUS>(*call.injected()));
    return discoveredByIndex(call, adapter, port, discovered, attributes);
}

extern "C" HBA_STATUS GetPortAttributesByIndex(uint32_t adapter, uint32_t port, uint32_t discovered,
                                               HBA_PORTATTRIBUTES *attributes) {
    Call call("GetPortAttributesByIndex", adapter, {port, discovered});
    if (call.injected())
        return call.result(static_cast<HBA_STATUS>(*call.injected()));
    return discoveredByIndex(call, adapter, port, discovered, attributes);
}

// The adapter's own ports answer for their WWN first, then the ports they
// discovered.
extern "C" HBA_STATUS GetPortAttributesByWWN(uint32_t adapter, HBA_WWN *wwn, HBA_PORTATTRIBUTES *attributes) {
    Call call("GetPortAttributesByWWN", adapter);
    // The WWN is input, so it is handed over before the injection check and is there for injected
    // results too. A null pointer is skipped here and refused further down.
    if (wwn)
        call.buffer(wwn, sizeof *wwn);
    if (call.injected())
        return call.result(static_cast<HBA_STATUS>(*call.injected()));
    auto lock = readWorld();
    const Adapter *a = findAdapter(adapter);
    if (!a)
        return call.result(HBA_STATUS_ERROR_ILLEGAL_INDEX);
    if (!wwn || !attributes)
        return call.result(HBA_STATUS_ERROR_ARG);
    if (isStale(*a))
        return call.result(HBA_STATUS_ERROR_STALE_DATA);
    const Wwn wanted = fromHbaWwn(*wwn);
    // The first match ends the search, so an own port hides a discovered port with the same WWN.
    for (const Port &p : a->ports) {
        if (p.portWwn == wanted) {
            fillOwnPortAttributes(*a, p, *attributes);
            call.buffer(attributes, sizeof *attributes);
            return call.result(HBA_STATUS_OK);
        }
    }
    // A remote port discovered through several adapter ports is described through the first of
    // them, with that port's speed, fabric name and SCSI host.
    for (const Port &p : a->ports) {
        for (const RemotePort &r : p.discovered) {
            if (r.portWwn == wanted) {
                fillRemotePortAttributes(*a, p, r, *attributes);
                call.buffer(attributes, sizeof *attributes);
                return call.result(HBA_STATUS_OK);
            }
        }
    }
    // The adapter is valid but neither loop found the WWN, which gets a status different from that
    // of a bad index.
    return call.result(HBA_STATUS_ERROR_ILLEGAL_WWN);
}

/*
 * Turns a port event kind into two effects: the adapter is marked changed and one event goes to
 * its buffer through postEvent.
 */
#include "hba/changes.h"

#include "dispatch/event_delivery.h"
#include "hba/event_buffer.h"
#include "hba/topology.h"
#include "pqd/pqd.h"

namespace pqdsim {

void recordPortChange(Adapter &a, const Port &p, uint8_t kind, uint32_t affected) {
    markChanged(a);
    PendingEvent event;
    switch (kind) {
    case events::kLinkDown:
        event.code = HBA_EVENT_LINK_DOWN;
        break;
    case events::kLinkUp:
        event.code = HBA_EVENT_LINK_UP;
        break;
    default: // targets and fabric: a registered state change
        event.code = HBA_EVENT_RSCN;
        event.info[1] = affected;
        break;
    }
    // Set for each kind; word 1 stays zero for link events.
    event.info[0] = p.fcId;
    postEvent(a, event);
}

} // namespace pqdsim

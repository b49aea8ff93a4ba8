// Controls of the simulated targets.
#include <algorithm>
#include <cstring>

#include "pqdsim/control.h"
#include "scsi/luns.h"
#include "scsi/target.h"
#include "world/world.h"

using namespace pqdsim;

// Returns 0 when the statuses were queued, and -1 for a null name, an unknown adapter or a LUN
// that no discovered target port has.
extern "C" int pqdsim_hold_scsi_status(uint32_t adapter, const uint8_t targetWwn[8], uint64_t fcpLun, uint8_t status,
                                       uint32_t count) {
    if (!targetWwn)
        return -1;
    Wwn wanted;
    std::memcpy(wanted.data(), targetWwn, wanted.size());
    auto lock = readWorld();
    Adapter *a = worldAdapter(adapter);
    if (!a)
        return -1;
    for (const Port &p : a->ports) {
        for (const RemotePort &r : p.discovered) {
            if (r.portWwn == wanted && scsi::findLun(r, fcpLun)) {
                scsi::holdStatus(*a, r, fcpLun, status, count);
                // Stops at the first match: the queue belongs to the target port and LUN, so a
                // second match through another adapter port would queue `count` again.
                return 0;
            }
        }
    }
    return -1;
}

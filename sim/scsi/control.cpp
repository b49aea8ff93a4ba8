// Controls of the simulated targets.
#include <algorithm>
#include <cstring>

#include "pqdsim/control.h"
#include "scsi/target.h"
#include "world/world.h"

using namespace pqdsim;

extern "C" int pqdsim_hold_scsi_status(uint32_t adapter, const uint8_t targetWwn[8], uint64_t fcpLun, uint8_t status,
                                       uint32_t count) {
    if (!targetWwn)
        return -1;
    Wwn wanted;
    std::memcpy(wanted.data(), targetWwn, wanted.size());
    auto lock = lockWorld();
    World &w = world();
    if (adapter >= w.adapters.size())
        return -1;
    for (Port &p : w.adapters[adapter].ports) {
        for (RemotePort &r : p.discovered) {
            Lun *lun = r.portWwn == wanted ? scsi::findLun(r, fcpLun) : nullptr;
            if (lun) {
                lun->heldStatuses.insert(lun->heldStatuses.end(), count, status);
                return 0;
            }
        }
    }
    return -1;
}

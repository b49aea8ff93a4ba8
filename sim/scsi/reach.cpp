/*
 * Searches the discovered ports of each own port and takes the first match that is online at both
 * ends; an offline match only changes the status returned when the search finds none.
 */
#include "scsi/reach.h"

namespace pqdsim {

HBA_STATUS reachRemote(Adapter &a, const std::function<bool(const RemotePort &)> &matches, RemotePort *&out) {
    HBA_STATUS status = HBA_STATUS_ERROR_ILLEGAL_WWN;
    for (Port &p : a.ports) {
        for (RemotePort &r : p.discovered) {
            if (!matches(r))
                continue;
            if (p.state == HBA_PORTSTATE_ONLINE && r.state == HBA_PORTSTATE_ONLINE) {
                out = &r;
                return HBA_STATUS_OK;
            }
            // The search goes on, as a later match may be online.
            status = HBA_STATUS_ERROR;
        }
    }
    return status;
}

HBA_STATUS reachTarget(Adapter &a, const Wwn &portWwn, RemotePort *&out) {
    HBA_STATUS status = reachRemote(a, [&](const RemotePort &r) { return r.portWwn == portWwn; }, out);
    if (status == HBA_STATUS_OK && !hasFc4Type(out->fc4Types, kFc4TypeFcp))
        return HBA_STATUS_ERROR_NOT_A_TARGET;
    return status;
}

} // namespace pqdsim

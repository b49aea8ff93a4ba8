// The saved form of the world's own records, for the parts that save them:
// a discovered port with its LUNs, RNID management information.
#pragma once

#include "state/bytes.h"
#include "world/model.h"

namespace pqdsim {

void saveWwn(state::ByteWriter &w, const Wwn &wwn);
Wwn loadWwn(state::ByteReader &r);
void saveManagementInfo(state::ByteWriter &w, const ManagementInfo &m);
ManagementInfo loadManagementInfo(state::ByteReader &r);
void saveRemotePort(state::ByteWriter &w, const RemotePort &p);
RemotePort loadRemotePort(state::ByteReader &r);
// The fewest bytes a saved discovered port takes.
std::size_t leastRemotePortBytes();

} // namespace pqdsim

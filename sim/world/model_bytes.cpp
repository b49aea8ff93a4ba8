/*
 * Turns discovered ports, management information and world wide names into saved bytes and back. A
 * table of members describes each record, and the save and load functions both run through that
 * table, so the two directions agree on fields and order. The table for a remote port nests those
 * for its LUNs and its management information, so one call carries the whole port.
 */
#include "world/model_bytes.h"

#include "state/record_fields.h"

namespace pqdsim {

namespace {

constexpr std::size_t kMaxText = 255;
// Room for the longest NAA designator, the 16-byte form; the LUNs of ARRAY-B in the built-in world
// carry ids of that length.
constexpr std::size_t kMaxNaa = 16;

// Names every member of `Lun`. A member added to the struct but not here would come back from a
// load with its default value.
constexpr auto kLun = state::fields(
    state::field(&Lun::number), state::field(&Lun::fcpLun), state::field(&Lun::peripheralType),
    state::field(&Lun::vendor, kMaxText), state::field(&Lun::product, kMaxText), state::field(&Lun::revision, kMaxText),
    state::field(&Lun::serialNumber, kMaxText), state::field(&Lun::naa, kMaxNaa), state::field(&Lun::blocks),
    state::field(&Lun::blockSize), state::field(&Lun::attached));

// Stands before `kRemotePort`, which takes it by name, as does `kLun`.
constexpr auto kManagementInfo = state::fields(
    state::field(&ManagementInfo::wwn), state::field(&ManagementInfo::unitType), state::field(&ManagementInfo::portId),
    state::field(&ManagementInfo::attachedNodes), state::field(&ManagementInfo::ipVersion),
    state::field(&ManagementInfo::udpPort), state::field(&ManagementInfo::ipAddress),
    state::field(&ManagementInfo::reserved), state::field(&ManagementInfo::topologyFlags));

// The number beside `binding` is its last enumerator, `ToWwn` (2). An enumerator added after that
// one needs this argument changed with it.
constexpr auto kRemotePort = state::fields(
    state::field(&RemotePort::nodeWwn), state::field(&RemotePort::portWwn), state::field(&RemotePort::fcId),
    state::field(&RemotePort::type), state::field(&RemotePort::state), state::field(&RemotePort::classOfService),
    state::field(&RemotePort::fc4Types), state::field(&RemotePort::symbolicName, kMaxText),
    state::field(&RemotePort::nodeSymbolicName, kMaxText), state::field(&RemotePort::scsiTarget),
    state::nested(&RemotePort::luns, kLun), state::field(&RemotePort::binding, static_cast<std::size_t>(Binding::ToWwn)),
    state::nested(&RemotePort::rnid, kManagementInfo));

} // namespace

// Just the eight bytes in array order, with no byte swapping, as a name is held as bytes and not
// as an integer.
void saveWwn(state::ByteWriter &w, const Wwn &wwn) { w.raw(wwn); }

Wwn loadWwn(state::ByteReader &r) {
    // Zeroed first, as a plain `std::array` would otherwise start with indeterminate bytes.
    Wwn wwn{};
    r.raw(wwn);
    return wwn;
}

void saveManagementInfo(state::ByteWriter &w, const ManagementInfo &m) { kManagementInfo.save(w, m); }

ManagementInfo loadManagementInfo(state::ByteReader &r) {
    // Starts from the struct's defaults, which is what a member absent from the table keeps.
    ManagementInfo m;
    kManagementInfo.load(r, m);
    return m;
}

void saveRemotePort(state::ByteWriter &w, const RemotePort &p) { kRemotePort.save(w, p); }

// Builds a new port instead of filling one the caller holds, so no LUNs or names of an earlier
// port can linger in the result.
RemotePort loadRemotePort(state::ByteReader &r) {
    RemotePort p;
    kRemotePort.load(r, p);
    return p;
}

// Taken from the same table as the save and load, so it follows when a field is added or removed
// and needs no upkeep of its own.
std::size_t leastRemotePortBytes() { return kRemotePort.least(); }

} // namespace pqdsim

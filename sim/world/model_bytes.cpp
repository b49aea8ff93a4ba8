/*
 * Turns world records into a flat run of bytes and back, in save and load pairs that must agree on
 * field order and widths, since no field names or tags are written. A remote port nests the other
 * records: WWNs, a counted list of LUNs and management information. Loaders return a record even
 * from bad input; the failure stays in the ByteReader, so a caller checks the reader before using
 * the result.
 */
#include "world/model_bytes.h"

namespace pqdsim {

namespace {

constexpr std::size_t kMaxText = 255;
constexpr std::size_t kMaxNaa = 16;
// A lower bound that goes to the reader with the LUN count; it must not exceed what saveLun writes
// for a LUN whose texts and naa are empty.
constexpr std::size_t kLeastLun = 40;         // bytes a saved LUN takes at least
constexpr std::size_t kLeastRemotePort = 100; // and a discovered port

// The flag keeps an absent text apart from an empty one: nullopt writes just false, an empty
// string writes true and then a text without characters.
void saveOptionalText(state::ByteWriter &w, const std::optional<std::string> &text) {
    w.boolean(text.has_value());
    if (text)
        w.text(*text);
}

std::optional<std::string> loadOptionalText(state::ByteReader &r) {
    if (!r.boolean())
        return std::nullopt;
    return r.text(kMaxText);
}

void saveLun(state::ByteWriter &w, const Lun &l) {
    w.u64(l.number);
    w.u64(l.fcpLun);
    w.u32(l.peripheralType);
    w.text(l.vendor);
    w.text(l.product);
    w.text(l.revision);
    w.text(l.serialNumber);
    w.bytes(l.naa);
    w.u64(l.blocks);
    w.u32(l.blockSize);
    w.boolean(l.attached);
}

Lun loadLun(state::ByteReader &r) {
    Lun l;
    l.number = r.u64();
    l.fcpLun = r.u64();
    l.peripheralType = r.u32();
    l.vendor = r.text(kMaxText);
    l.product = r.text(kMaxText);
    l.revision = r.text(kMaxText);
    l.serialNumber = r.text(kMaxText);
    l.naa = r.bytes(kMaxNaa);
    l.blocks = r.u64();
    l.blockSize = r.u32();
    l.attached = r.boolean();
    return l;
}

} // namespace

void saveWwn(state::ByteWriter &w, const Wwn &wwn) { w.raw(wwn); }

Wwn loadWwn(state::ByteReader &r) {
    Wwn wwn{};
    r.raw(wwn);
    return wwn;
}

void saveManagementInfo(state::ByteWriter &w, const ManagementInfo &m) {
    saveWwn(w, m.wwn);
    w.u32(m.unitType);
    w.u32(m.portId);
    w.u32(m.attachedNodes);
    w.u16(m.ipVersion);
    w.u16(m.udpPort);
    w.raw(m.ipAddress);
    w.u16(m.reserved);
    w.u16(m.topologyFlags);
}

ManagementInfo loadManagementInfo(state::ByteReader &r) {
    ManagementInfo m;
    m.wwn = loadWwn(r);
    m.unitType = r.u32();
    m.portId = r.u32();
    m.attachedNodes = r.u32();
    m.ipVersion = r.u16();
    m.udpPort = r.u16();
    r.raw(m.ipAddress);
    m.reserved = r.u16();
    m.topologyFlags = r.u16();
    return m;
}

void saveRemotePort(state::ByteWriter &w, const RemotePort &p) {
    saveWwn(w, p.nodeWwn);
    saveWwn(w, p.portWwn);
    w.u32(p.fcId);
    w.u32(p.type);
    w.u32(p.state);
    w.u32(p.classOfService);
    w.raw(p.fc4Types);
    saveOptionalText(w, p.symbolicName);
    saveOptionalText(w, p.nodeSymbolicName);
    // The cast keeps the bit pattern: a target of -1 is written as 0xFFFFFFFF, and loadRemotePort
    // casts it back to -1.
    w.u32(static_cast<uint32_t>(p.scsiTarget));
    w.u32(static_cast<uint32_t>(p.luns.size()));
    for (const Lun &l : p.luns)
        saveLun(w, l);
    w.u8(static_cast<uint8_t>(p.binding));
    saveManagementInfo(w, p.rnid);
}

RemotePort loadRemotePort(state::ByteReader &r) {
    RemotePort p;
    p.nodeWwn = loadWwn(r);
    p.portWwn = loadWwn(r);
    p.fcId = r.u32();
    p.type = r.u32();
    p.state = r.u32();
    p.classOfService = r.u32();
    r.raw(p.fc4Types);
    p.symbolicName = loadOptionalText(r);
    p.nodeSymbolicName = loadOptionalText(r);
    p.scsiTarget = static_cast<int32_t>(r.u32());
    // Testing ok() ends the loop after a failed read; otherwise a damaged record would go on
    // adding LUNs until the count ran out.
    for (std::size_t n = r.count(kLeastLun); n > 0 && r.ok(); --n)
        p.luns.push_back(loadLun(r));
    uint8_t binding = r.u8();
    // Takes ToWwn as the highest Binding; an enumerator added after it needs this limit raised, or
    // its records are refused.
    if (binding > static_cast<uint8_t>(Binding::ToWwn))
        r.fail();
    p.binding = static_cast<Binding>(binding);
    p.rnid = loadManagementInfo(r);
    return p;
}

std::size_t leastRemotePortBytes() { return kLeastRemotePort; }

} // namespace pqdsim

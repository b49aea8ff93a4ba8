/*
 * Works out what the name server seen from a port has registered, and keeps the result until the
 * model changes. nameServerView() looks in its cache; on a miss makeView() walks the world and
 * fills a new view through addNode() and addPort(), each adapter port ahead of the ports it
 * discovered. That order matters, since the first entry for a port WWN or an address wins. The
 * cache has no lock of its own and relies on the world lock.
 */
#include "fabric/fabric.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "pqd/pqd.h"
#include "world/world.h"

namespace pqdsim {

namespace {

bool isLoggedIn(uint32_t state) { return state == HBA_PORTSTATE_ONLINE; }

bool isFabricAttached(uint32_t type) { return type == HBA_PORTTYPE_NPORT || type == HBA_PORTTYPE_NLPORT; }

void addRemotePort(NameServerView &view, const RemotePort &remote) {
    view.addNode(remote.nodeWwn, remote.nodeSymbolicName);
    RegisteredPort r;
    r.fcId = remote.fcId;
    r.portWwn = remote.portWwn;
    r.nodeWwn = remote.nodeWwn;
    r.symbolicName = remote.symbolicName;
    r.fc4Types = remote.fc4Types;
    // Either sign is enough: target number 0 counts, a negative one does not.
    r.target = remote.scsiTarget >= 0 || !remote.luns.empty();
    view.addPort(std::move(r));
}

void addAdapterPort(NameServerView &view, const Adapter &a, const Port &p) {
    view.addNode(a.nodeWwn, a.nodeSymbolicName);
    // A port may carry a node WWN of its own; that node is then registered as well, under the
    // adapter's symbolic name.
    if (p.nodeWwn != a.nodeWwn)
        view.addNode(p.nodeWwn, a.nodeSymbolicName);
    RegisteredPort r;
    r.fcId = p.fcId;
    r.portWwn = p.portWwn;
    r.nodeWwn = p.nodeWwn;
    r.symbolicName = p.symbolicName;
    r.fc4Types = p.activeFc4Types;
    r.initiator = true;
    view.addPort(std::move(r));
    for (const RemotePort &remote : p.discovered)
        if (isLoggedIn(remote.state))
            addRemotePort(view, remote);
}

constexpr Wwn kNoFabric{};

NameServerView makeView(const World &w, const Adapter &a, const Port &via) {
    NameServerView view;
    if (via.fabricName == kNoFabric) {
        addAdapterPort(view, a, via);
        return view;
    }
    for (const Adapter &other : w.adapters)
        for (const Port &p : other.ports)
            if (p.fabricName == via.fabricName && isLoggedIn(p.state))
                addAdapterPort(view, other, p);
    return view;
}

// The views made since the model last changed: one per fabric, and one per
// port that is on none.
struct ViewCache {
    uint64_t world = 0;
    uint64_t revision = 0;
    std::map<std::pair<Wwn, const Port *>, NameServerView> views;
};

} // namespace

std::size_t WwnHash::operator()(const Wwn &w) const {
    uint64_t v = 0;
    std::memcpy(&v, w.data(), sizeof v);
    return std::hash<uint64_t>{}(v);
}

void NameServerView::addPort(RegisteredPort port) {
    // The index is taken before the push, so it is the place the port will get. A repeated port
    // WWN changes nothing; a new WWN with a repeated address is listed, but lookup by address
    // keeps finding the first.
    if (!portsByWwn_.emplace(port.portWwn, ports_.size()).second)
        return;
    portsById_.emplace(port.fcId, ports_.size());
    ports_.push_back(std::move(port));
}

void NameServerView::addNode(const Wwn &wwn, const std::optional<std::string> &name) {
    auto [found, added] = nodesByWwn_.emplace(wwn, nodes_.size());
    if (added)
        nodes_.push_back({wwn, name});
    else if (!nodes_[found->second].symbolicName && name)
        nodes_[found->second].symbolicName = name;
}

const RegisteredPort *NameServerView::portById(uint32_t fcId) const {
    auto found = portsById_.find(fcId);
    return found == portsById_.end() ? nullptr : &ports_[found->second];
}

const RegisteredNode *NameServerView::node(const Wwn &wwn) const {
    auto found = nodesByWwn_.find(wwn);
    return found == nodesByWwn_.end() ? nullptr : &nodes_[found->second];
}

Port *loginPort(Adapter &a) {
    for (Port &p : a.ports)
        if (isLoggedIn(p.state) && isFabricAttached(p.type))
            return &p;
    return nullptr;
}

const NameServerView &nameServerView(const World &w, const Adapter &a, const Port &via) {
    static ViewCache cache; // used under the world lock only
    // A map leaves its entries in place, so a returned view outlasts the making of others, but not
    // this clear().
    if (cache.world != w.id || cache.revision != fabricRevision()) {
        cache.views.clear();
        cache.world = w.id;
        cache.revision = fabricRevision();
    }
    // Ports on one named fabric share a view, so the pointer stays null for them. Without a fabric
    // name the port's own address keeps the views apart; it is compared, never followed.
    std::pair<Wwn, const Port *> key{via.fabricName, via.fabricName == kNoFabric ? &via : nullptr};
    auto found = cache.views.find(key);
    if (found == cache.views.end())
        found = cache.views.emplace(key, makeView(w, a, via)).first;
    return found->second;
}

} // namespace pqdsim

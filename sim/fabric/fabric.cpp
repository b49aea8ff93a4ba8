#include "fabric/fabric.h"

#include <algorithm>

#include "korvan/hba.h"

namespace pqdsim {

namespace {

bool isLoggedIn(uint32_t state) { return state == HBA_PORTSTATE_ONLINE; }

bool isFabricAttached(uint32_t type) { return type == HBA_PORTTYPE_NPORT || type == HBA_PORTTYPE_NLPORT; }

class ViewBuilder {
  public:
    void addAdapterPort(const Adapter &a, const Port &p) {
        addNode(a.nodeWwn, &a.nodeSymbolicName);
        if (p.nodeWwn != a.nodeWwn)
            addNode(p.nodeWwn, &a.nodeSymbolicName);
        RegisteredPort r;
        r.fcId = p.fcId;
        r.portWwn = p.portWwn;
        r.nodeWwn = p.nodeWwn;
        r.symbolicName = &p.symbolicName;
        r.fc4Types = p.activeFc4Types;
        r.initiator = true;
        addPort(r);
        for (const RemotePort &remote : p.discovered)
            if (isLoggedIn(remote.state))
                addRemotePort(remote);
    }

    NameServerView take() { return std::move(view_); }

  private:
    void addRemotePort(const RemotePort &remote) {
        addNode(remote.nodeWwn, &remote.nodeSymbolicName);
        RegisteredPort r;
        r.fcId = remote.fcId;
        r.portWwn = remote.portWwn;
        r.nodeWwn = remote.nodeWwn;
        r.symbolicName = &remote.symbolicName;
        r.fc4Types = remote.fc4Types;
        r.target = remote.scsiTarget >= 0 || !remote.luns.empty();
        addPort(r);
    }

    void addPort(const RegisteredPort &r) {
        auto same = [&](const RegisteredPort &known) { return known.portWwn == r.portWwn; };
        if (std::none_of(view_.ports.begin(), view_.ports.end(), same))
            view_.ports.push_back(r);
    }

    void addNode(const Wwn &wwn, const std::optional<std::string> *name) {
        auto same = [&](const RegisteredNode &known) { return known.nodeWwn == wwn; };
        auto found = std::find_if(view_.nodes.begin(), view_.nodes.end(), same);
        if (found == view_.nodes.end())
            view_.nodes.push_back({wwn, name});
        else if (!*found->symbolicName && *name)
            found->symbolicName = name;
    }

    NameServerView view_;
};

} // namespace

Port *loginPort(Adapter &a) {
    for (Port &p : a.ports)
        if (isLoggedIn(p.state) && isFabricAttached(p.type))
            return &p;
    return nullptr;
}

NameServerView nameServerView(const World &w, const Adapter &a, const Port &via) {
    ViewBuilder builder;
    constexpr Wwn kNoFabric{};
    if (via.fabricName == kNoFabric) {
        builder.addAdapterPort(a, via);
        return builder.take();
    }
    for (const Adapter &other : w.adapters)
        for (const Port &p : other.ports)
            if (p.fabricName == via.fabricName && isLoggedIn(p.state))
                builder.addAdapterPort(other, p);
    return builder.take();
}

} // namespace pqdsim

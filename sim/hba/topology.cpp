#include "hba/topology.h"

#include "hba/statistics.h"

#include "world/model_bytes.h"
#include "world/world.h"

namespace pqdsim {

namespace {

// Items: the adapter's generation; each port's link state and fabric name;
// each port's discovered ports, once they changed.
constexpr uint32_t kGenerationItem = 0;
constexpr uint32_t kLinkItems = 1;
constexpr uint32_t kDiscoveredItems = 0x80000000u;

struct PortsState : PartState {};

uint32_t indexOf(const Adapter &a, const Port &p) { return static_cast<uint32_t>(&p - a.ports.data()); }

class PortsPart : public PartOf<PortsState> {
  public:
    using PartOf::PartOf;

    std::vector<uint32_t> items(const Adapter &a) const override {
        std::vector<uint32_t> out{kGenerationItem};
        for (uint32_t p = 0; p < a.ports.size(); ++p)
            out.push_back(kLinkItems + p);
        for (uint32_t p = 0; p < a.ports.size(); ++p)
            if (a.ports[p].discoveredChanged)
                out.push_back(kDiscoveredItems | p);
        return out;
    }

    void save(const Adapter &a, uint32_t item, state::ByteWriter &w) const override {
        if (item == kGenerationItem) {
            w.u64(a.generation);
        } else if (item & kDiscoveredItems) {
            const Port &p = a.ports[item & ~kDiscoveredItems];
            w.u32(static_cast<uint32_t>(p.discovered.size()));
            for (const RemotePort &r : p.discovered)
                saveRemotePort(w, r);
        } else {
            const Port &p = a.ports[item - kLinkItems];
            w.u32(p.state);
            saveWwn(w, p.fabricName);
        }
    }

    bool load(Adapter &a, uint32_t item, state::ByteReader &r) const override {
        if (item == kGenerationItem) {
            a.generation = r.u64();
            return true;
        }
        uint32_t port = item & kDiscoveredItems ? item & ~kDiscoveredItems : item - kLinkItems;
        if (port >= a.ports.size())
            return false;
        Port &p = a.ports[port];
        if (item & kDiscoveredItems) {
            std::vector<RemotePort> discovered;
            for (std::size_t n = r.count(leastRemotePortBytes()); n > 0 && r.ok(); --n)
                discovered.push_back(loadRemotePort(r));
            p.discovered = std::move(discovered);
            p.discoveredChanged = true;
        } else {
            p.state = r.u32();
            p.fabricName = loadWwn(r);
        }
        return true;
    }
};

const PortsPart kPart("ports");

// What a name server sees changed too.
void portChanged(Adapter &a, uint32_t item) {
    kPart.changed(a, item);
    fabricChanged();
}

} // namespace

const Part &portsPart() { return kPart; }

void markChanged(Adapter &a) {
    ++a.generation;
    kPart.changed(a, kGenerationItem);
}

bool isStale(const Adapter &a) { return a.generation != a.refreshed; }

void markRefreshed(Adapter &a) { a.refreshed = a.generation; }

void setPortState(Adapter &a, Port &p, uint32_t state) {
    settleLoad(a, indexOf(a, p)); // the load counts while the port is online
    p.state = state;
    portChanged(a, kLinkItems + indexOf(a, p));
}

void setFabricName(Adapter &a, Port &p, const Wwn &name) {
    p.fabricName = name;
    portChanged(a, kLinkItems + indexOf(a, p));
}

void addDiscovered(Adapter &a, Port &p, RemotePort remote) {
    p.discovered.push_back(std::move(remote));
    p.discoveredChanged = true;
    portChanged(a, kDiscoveredItems | indexOf(a, p));
}

void removeDiscovered(Adapter &a, Port &p, std::size_t index) {
    p.discovered.erase(p.discovered.begin() + static_cast<std::ptrdiff_t>(index));
    p.discoveredChanged = true;
    portChanged(a, kDiscoveredItems | indexOf(a, p));
}

} // namespace pqdsim

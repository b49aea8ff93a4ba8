/*
 * Gives the changing part of an adapter's ports numbered items, so that a change saves just the
 * record it touched. The functions at the end alter the model first and then report the item; the
 * link, fabric name and discovery ones also call fabricChanged. They leave the generation alone,
 * so a caller that wants the adapter's data to go stale must call markChanged as well.
 */
#include "hba/topology.h"

#include "hba/statistics.h"

#include "world/model_bytes.h"
#include "world/world.h"

namespace pqdsim {

namespace {

// Items: the adapter's generation; each port's link state and fabric name;
// each port's discovered ports, once they changed.
constexpr uint32_t kGenerationItem = 0;
// Port p has link item 1 + p and discovered item 0x80000000 | p: port 2 has items 3 and
// 0x80000002. The top bit tells the two kinds apart, so link items must stay below it.
constexpr uint32_t kLinkItems = 1;
constexpr uint32_t kDiscoveredItems = 0x80000000u;

// Each item's record, described once for its save and its load.
constexpr auto kGeneration = state::fields(state::field(&Adapter::generation));
constexpr auto kLink = state::fields(state::field(&Port::state), state::field(&Port::fabricName));
constexpr auto kDiscovered = state::fields(state::nested(&Port::discovered, saved::kRemotePort));

struct PortsState : PartState {};

// The port must be an element of a.ports itself: the index is a pointer difference, which means
// nothing for a copy.
uint32_t indexOf(const Adapter &a, const Port &p) { return static_cast<uint32_t>(&p - a.ports.data()); }

class PortsPart : public PartOf<PortsState> {
  public:
    using PartOf::PartOf;

    std::vector<uint32_t> items(const Adapter &a) const override {
        std::vector<uint32_t> out{kGenerationItem};
        for (uint32_t p = 0; p < a.ports.size(); ++p)
            out.push_back(kLinkItems + p);
        // A list that never changed has no item, as it is still the one the world gave.
        for (uint32_t p = 0; p < a.ports.size(); ++p)
            if (a.ports[p].discoveredChanged)
                out.push_back(kDiscoveredItems | p);
        return out;
    }

    void save(const Adapter &a, uint32_t item, state::ByteWriter &w) const override {
        if (item == kGenerationItem)
            kGeneration.save(w, a);
        else if (item & kDiscoveredItems)
            kDiscovered.save(w, a.ports[item & ~kDiscoveredItems]);
        else
            kLink.save(w, a.ports[item - kLinkItems]);
    }

    bool load(Adapter &a, uint32_t item, state::ByteReader &r) const override {
        if (item == kGenerationItem) {
            kGeneration.load(r, a);
            return true;
        }
        uint32_t port = item & kDiscoveredItems ? item & ~kDiscoveredItems : item - kLinkItems;
        // A port number past the adapter's ports is refused before anything is read into the
        // model.
        if (port >= a.ports.size())
            return false;
        Port &p = a.ports[port];
        if (item & kDiscoveredItems) {
            kDiscovered.load(r, p);
            // Keeps the loaded list among items(), which would otherwise leave it out of a later
            // save.
            p.discoveredChanged = true;
        } else {
            kLink.load(r, p);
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

// The generation is a saved item and the refreshed mark is not, so a generation loaded from the
// state also makes this process's data stale.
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

// Appends without looking for a duplicate, and may move the list in memory: references into
// p.discovered do not outlive the call.
void addDiscovered(Adapter &a, Port &p, RemotePort remote) {
    p.discovered.push_back(std::move(remote));
    p.discoveredChanged = true;
    portChanged(a, kDiscoveredItems | indexOf(a, p));
}

// The index must be below the list's size; the entries after it move down by one, so indexes held
// from before no longer fit.
void removeDiscovered(Adapter &a, Port &p, std::size_t index) {
    p.discovered.erase(p.discovered.begin() + static_cast<std::ptrdiff_t>(index));
    p.discoveredChanged = true;
    portChanged(a, kDiscoveredItems | indexOf(a, p));
}

} // namespace pqdsim

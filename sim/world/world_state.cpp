/*
 * Turns the state of the shared parts into records and back, leaving the bytes of an item to its
 * part's save and load. A record carries the part's name, the adapter's index and the item, by
 * which loadRecord finds its place again. Parts that are not shared stay out of the whole state
 * and the comparison; carryOver moves them between worlds instead. No lock is taken here.
 */
#include "world/world_state.h"

#include <algorithm>

namespace pqdsim {

namespace {

state::Record recordOf(const Part &part, const Adapter &a, uint32_t item) {
    state::Record r{part.name(), a.index, item, {}};
    state::ByteWriter w(r.bytes);
    part.save(a, item, w);
    return r;
}

std::string describe(const Part &part, uint32_t adapter, uint32_t item) {
    return std::string("part ") + part.name() + " of adapter " + std::to_string(adapter) + ", item " +
           std::to_string(item);
}

} // namespace

// Finishes one part on every adapter before the next part starts, in the order of parts().
void buildAll(World &w) {
    for (const Part *part : parts())
        for (Adapter &a : w.adapters)
            part->build(a);
}

void powerOnAll(World &w) {
    for (const Part *part : parts())
        for (Adapter &a : w.adapters)
            part->powerOn(a);
}

uint64_t stateCapacity(const World &w) {
    uint64_t total = 0;
    for (const Adapter &a : w.adapters)
        for (const Part *part : parts())
            if (part->shared())
                total += part->capacity(a);
    return total;
}

std::vector<state::Record> wholeState(const World &w) {
    std::vector<state::Record> out;
    for (const Adapter &a : w.adapters)
        for (const Part *part : parts())
            if (part->shared())
                for (uint32_t item : part->items(a))
                    out.push_back(recordOf(*part, a, item));
    return out;
}

// Sorting makes repeated keys neighbours, so an item changed twice gives one record, with its
// present bytes. Keys of adapters the world lacks are skipped, but shared() is not tested here.
std::vector<state::Record> changedItems(const World &w, std::vector<ItemKey> keys) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::vector<state::Record> out;
    for (const ItemKey &k : keys)
        if (k.adapter < w.adapters.size())
            out.push_back(recordOf(partInSlot(k.slot), w.adapters[k.adapter], k.item));
    return out;
}

// Bytes left over after the load count as failure too. By then the part may have changed, and
// nothing is undone here.
bool loadRecord(World &w, const state::Record &record) {
    const Part *part = partNamed(record.part);
    if (!part || !part->shared() || record.adapter >= w.adapters.size())
        return false;
    state::ByteReader r(record.bytes);
    return part->load(w.adapters[record.adapter], record.item, r) && r.done();
}

// The parts are swapped, so the old world is left holding the new one's.
void carryOver(World &from, World &to) {
    to.initialised = from.initialised;
    for (std::size_t i = 0; i < std::min(from.adapters.size(), to.adapters.size()); ++i) {
        Adapter &old = from.adapters[i], &fresh = to.adapters[i];
        fresh.refreshed = old.refreshed;
        for (const Part *part : parts())
            if (!part->shared())
                std::swap(old.parts[part->slot()], fresh.parts[part->slot()]);
    }
}

std::optional<std::string> firstDifference(const World &a, const World &b) {
    if (a.adapters.size() != b.adapters.size())
        return "the count of adapters";
    for (std::size_t i = 0; i < a.adapters.size(); ++i)
        for (const Part *part : parts()) {
            if (!part->shared())
                continue;
            auto items = part->items(a.adapters[i]);
            // Bytes are compared only once both worlds keep the same items. The item named is
            // merely the first of a's list: lists 0, 1 and 0 report item 0.
            if (items != part->items(b.adapters[i]))
                return describe(*part, static_cast<uint32_t>(i), items.empty() ? 0 : items.front()) +
                       " (the items kept)";
            for (uint32_t item : items)
                if (recordOf(*part, a.adapters[i], item).bytes != recordOf(*part, b.adapters[i], item).bytes)
                    return describe(*part, static_cast<uint32_t>(i), item);
        }
    return std::nullopt;
}

} // namespace pqdsim

#include "bindings/target_table.h"

#include <algorithm>
#include <cstring>

#include "bindings/config_tables.h"

namespace korvan::bindings {

namespace {
constexpr HBA_WWN kFreeWwn{};

const HBA_WWN *boundWwn(const HBA_FCPBINDINGENTRY2 &entry) {
    return entry.type == HBA_BIND_TO_WWPN ? &entry.FcpId.PortWWN : &entry.FcpId.NodeWWN;
}

// A WWN's eight bytes as one word: two WWNs are equal when their words are.
uint64_t wordOf(const HBA_WWN &wwn) {
    uint64_t word;
    static_assert(sizeof word == sizeof wwn.wwn);
    std::memcpy(&word, wwn.wwn, sizeof word);
    return word;
}
} // namespace

void fillTargets(const cfg::Table *entries, uint32_t instance, CfgTargetTable &table) {
    std::memset(&table, 0, sizeof table);
    if (!entries)
        return;
    entries->forEachEntry([&](std::string_view text) {
        if (cfg::entryInstance(text) != int64_t{instance})
            return;
        auto b = cfg::parseEntry(entries->type, text);
        if (!b || b->target >= KORVAN_BINDING_TARGETS)
            return;
        if (entries->type == HBA_BIND_TO_D_ID)
            table.did[b->target] = b->did;
        else
            std::memcpy(table.wwn[b->target].wwn, b->wwn, sizeof b->wwn);
    });
}

void loadTargets(std::string_view text, uint32_t type, uint32_t instance, CfgTargetTable &table) {
    fillTargets(nullptr, instance, table);
    bool done = false;
    cfg::walkTables(
        text, [](std::string_view, const cfg::LineFacts &) {},
        [&](const cfg::Table &t) {
            if (done || t.type != type)
                return;
            done = true; // only the first table of the type counts
            fillTargets(&t, instance, table);
        });
}

bool slotTaken(const CfgTargetTable &table, uint32_t type, uint32_t target) {
    if (type == HBA_BIND_TO_D_ID)
        return table.did[target] != 0;
    return wwnCmp(table.wwn[target].wwn, kFreeWwn.wwn) != 0;
}

// Every slot is compared, with no early end, so that the comparisons can be
// made several at a time.
bool valueInTable(const CfgTargetTable &table, const HBA_FCPBINDINGENTRY2 &entry) {
    bool found = false;
    if (entry.type == HBA_BIND_TO_D_ID) {
        for (HBA_UINT32 slot : table.did)
            found |= slot == entry.FcpId.FcId;
        return found;
    }
    const uint64_t wanted = wordOf(*boundWwn(entry));
    for (const HBA_WWN &slot : table.wwn)
        found |= wordOf(slot) == wanted;
    return found;
}

} // namespace korvan::bindings

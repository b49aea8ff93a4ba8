// Removing bindings: the listed ones, found by their exact entry text, or
// every binding of the adapter. Each table passed through is rebuilt in the
// library's layout without the removed entries.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "bindings/common.h"
#include "bindings/config_file.h"
#include "bindings/config_tables.h"
#include "platform/text.h"

namespace korvan::bindings {

namespace {

// Whether the text holds the entry text of a row, and so is the row's
// binding; the rows found get Status 0. Text that reads as another binding
// is not the row's, whatever else it holds.
bool matchRows(std::string_view text, std::span<HBA_FCPBINDINGENTRY2> entries, std::span<const RemoveMatch> rows) {
    bool found = false;
    for (const auto &row : rows) {
        std::string_view wanted = fieldText(row.text);
        if (text.find(wanted) == std::string_view::npos || row.index >= entries.size())
            continue;
        HBA_BIND_TYPE type = entries[row.index].type;
        if (auto held = cfg::parseEntry(type, text)) {
            auto named = cfg::parseEntry(type, wanted);
            if (!named || !cfg::sameBinding(*held, *named))
                continue;
        }
        found = true;
        entries[row.index].status = HBA_STATUS_OK;
    }
    return found;
}


// Rewrites the file: outside lines as they are, each table through
// `rebuild(table, out)`; `opened()` runs once the file is open.
template <typename Opened, typename Rebuild> HBA_STATUS rewriteTables(Opened &&opened, Rebuild &&rebuild) {
    cfg::Rewrite rewrite;
    if (!rewrite.open())
        return HBA_STATUS_ERROR;
    opened();
    cfg::Output out(rewrite.input());
    cfg::walkTables(
        rewrite.input(), [&](std::string_view line, const cfg::LineFacts &) { out.line(line); },
        [&](const cfg::Table &t) { rebuild(t, out); });
    return rewrite.commit(out.pieces()) ? HBA_STATUS_OK : HBA_STATUS_ERROR;
}

} // namespace

} // namespace korvan::bindings

using namespace korvan;
using namespace korvan::bindings;

extern "C" uint32_t buildTableForRemoveBinding(uint32_t adapter, const HBA_FCPBINDING2 *binding, uint32_t type,
                                               RemoveMatch *table) {
    if (!binding || !table || adapter >= KORVAN_MAX_ADAPTERS)
        return 0;
    uint32_t rows = 0;
    auto entries = entriesOf(*binding);
    for (uint32_t i = 0; i < entries.size() && rows < KORVAN_REMOVE_MATCH_ROWS; ++i) {
        if (entries[i].type != type)
            continue;
        RemoveMatch &row = table[rows++];
        copyField(row.text, cfg::quotedEntry(entries[i], ownInstance(adapter), true));
        row.index = i;
    }
    return rows;
}

extern "C" bool findCfgBindingInTable(const char *line, HBA_FCPBINDING2 *binding, const RemoveMatch *table,
                                      uint32_t rows) {
    if (!line || !binding || !table)
        return false;
    return matchRows(line, entriesOf(*binding), {table, rows});
}

extern "C" HBA_STATUS RemovePersistentBinding(uint32_t adapter, HBA_WWN, HBA_FCPBINDING2 *binding) {
    return guarded([&]() -> HBA_STATUS {
        if (HBA_STATUS gate = configDriverGate(adapter); gate != HBA_STATUS_OK)
            return gate;
        if (!binding)
            return HBA_STATUS_ERROR_ARG;
        if (binding->NumberOfEntries == 0)
            return HBA_STATUS_OK;
        auto entries = entriesOf(*binding);
        std::vector<HBA_STATUS> before;
        for (const auto &e : entries)
            before.push_back(e.status);
        cfg::PerType<std::vector<RemoveMatch>> matches;
        for (uint32_t type : cfg::kBindingTypes) {
            auto &rows = matches[type];
            std::size_t wanted = 0;
            for (const auto &e : entries)
                wanted += e.type == type;
            rows.resize(std::min<std::size_t>(wanted, KORVAN_REMOVE_MATCH_ROWS));
            rows.resize(buildTableForRemoveBinding(adapter, binding, type, rows.data()));
        }
        auto notFoundYet = [&] {
            for (auto &e : entries)
                e.status = HBA_STATUS_ERROR_NO_SUCH_BINDING;
        };
        HBA_STATUS status = rewriteTables(
            notFoundYet,
            [&](const cfg::Table &t, cfg::Output &out) {
                const auto &rows = matches[t.type];
                if (rows.empty())
                    out.line(t.text);
                else
                    cfg::writeTableWithout(t, [&](std::string_view text) { return matchRows(text, entries, rows); },
                                           out);
            });
        if (status != HBA_STATUS_OK)
            for (std::size_t i = 0; i < entries.size(); ++i)
                entries[i].status = before[i]; // nothing was removed
        return status;
    });
}

extern "C" HBA_STATUS RemoveAllPersistentBindings(uint32_t adapter, HBA_WWN) {
    return guarded([&]() -> HBA_STATUS {
        if (HBA_STATUS gate = configDriverGate(adapter); gate != HBA_STATUS_OK)
            return gate;
        const uint32_t instance = ownInstance(adapter);
        const std::string mark = std::string(cfg::kEntryMark) + std::to_string(instance) + cfg::kTargetMark;
        return rewriteTables(
            [] {},
            [&](const cfg::Table &t, cfg::Output &out) {
                // An entry that reads as a binding is the adapter's when its
                // instance is; one that does not, when its text names the
                // instance after the entry mark.
                auto own = [&](std::string_view text) {
                    std::size_t at = text.find(cfg::kEntryMark);
                    bool named = at != std::string_view::npos && text.substr(at).starts_with(mark);
                    if (!named && cfg::entryInstance(text) != int64_t{instance})
                        return false; // the adapter's neither way, parsed or not
                    if (auto b = cfg::parseEntry(t.type, text))
                        return b->instance == instance;
                    return named;
                };
                cfg::writeTableWithout(t, own, out);
            });
    });
}

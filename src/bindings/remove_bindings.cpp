// Removing bindings: the listed ones, found by their exact entry text, or
// every binding of the adapter. Each table passed through is rebuilt in the
// library's layout without the removed entries.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bindings/common.h"
#include "bindings/config_file.h"
#include "bindings/config_tables.h"
#include "platform/text.h"

namespace korvan::bindings {

namespace {

// Whether the `size` bytes at `a` and at `b` are the same, eight at a time:
// a text of a long table's line differs early, where a call to compare it
// would cost more than the comparison.
bool sameBytes(const char *a, const char *b, std::size_t size) {
    constexpr std::size_t kWord = sizeof(uint64_t);
    for (; size >= kWord; a += kWord, b += kWord, size -= kWord) {
        uint64_t x, y;
        std::memcpy(&x, a, kWord);
        std::memcpy(&y, b, kWord);
        if (x != y)
            return false;
    }
    for (; size > 0; ++a, ++b, --size)
        if (*a != *b)
            return false;
    return true;
}

// Whether `part` is in `text`.
bool holds(std::string_view text, std::string_view part) {
    if (part.empty())
        return true;
    for (std::size_t at = text.find(part.front()); at != std::string_view::npos && text.size() - at >= part.size();
         at = text.find(part.front(), at + 1))
        if (sameBytes(text.data() + at, part.data(), part.size()))
            return true;
    return false;
}

// Whether the text holds the entry text of a row, and so is the row's
// binding; the rows found get Status 0. Text that reads as another binding
// is not the row's, whatever else it holds.
bool matchRows(std::string_view text, std::span<HBA_FCPBINDINGENTRY2> entries, std::span<const RemoveMatch> rows) {
    bool found = false;
    for (const auto &row : rows) {
        std::string_view wanted = fieldText(row.text);
        if (!holds(text, wanted) || row.index >= entries.size())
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

// Whether the entry text is a binding of `instance`: when it reads as a
// binding, by its instance; when it does not, by the text after its first
// entry mark, which must be `afterMark` (the instance and the target mark).
bool ofInstance(std::string_view text, uint32_t type, uint32_t instance, std::string_view afterMark) {
    // The instance a binding is read with follows the first colon; where
    // that colon begins the first entry mark, the mark names the instance
    // only where that number is the instance, as its digits are the
    // instance's own.
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return false; // no instance and no mark
    std::size_t number = cfg::instanceStart(colon);
    bool sameInstance = cfg::decimalAt(text, number) == int64_t{instance};
    bool named = false;
    if (text.substr(colon).starts_with(cfg::kEntryMark)) {
        named = sameInstance && text.substr(number).starts_with(afterMark);
    } else {
        std::size_t mark = text.find(cfg::kEntryMark, colon + 1);
        named = mark != std::string_view::npos && text.substr(mark + cfg::kEntryMark.size()).starts_with(afterMark);
    }
    if (!named && !sameInstance)
        return false; // the adapter's neither way, parsed or not
    if (named && sameInstance)
        return true; // the adapter's both ways: a binding read from it has the instance read here
    if (auto b = cfg::parseEntry(type, text))
        return b->instance == instance;
    return named;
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
        const std::string afterMark = std::to_string(instance) + cfg::kTargetMark;
        return rewriteTables(
            [] {},
            [&](const cfg::Table &t, cfg::Output &out) {
                cfg::writeTableWithout(t, [&](std::string_view text) { return ofInstance(text, t.type, instance, afterMark); },
                                       out);
            });
    });
}

// Adding bindings: each requested entry is validated and checked against
// the bindings in the file, and the accepted ones are written into the
// file's tables.
#include <array>
#include <string>
#include <vector>

#include "bindings/common.h"
#include "bindings/config_file.h"
#include "bindings/config_tables.h"
#include "bindings/target_table.h"

namespace korvan::bindings {

namespace {

constexpr uint32_t kMaxFcId = 0xFFFFFF;

bool isBindingType(HBA_BIND_TYPE type) {
    return type == HBA_BIND_TO_WWNN || type == HBA_BIND_TO_WWPN || type == HBA_BIND_TO_D_ID;
}

// The first reason the entry cannot be bound at all, or HBA_STATUS_OK.
HBA_STATUS validate(const HBA_FCPBINDINGENTRY2 &e) {
    if (e.ScsiId.ScsiBusNumber != 0)
        return HBA_STATUS_ERROR_LOCAL_BUS;
    if (e.ScsiId.ScsiTargetNumber > cfg::kMaxTarget)
        return HBA_STATUS_ERROR_LOCAL_TARGET;
    if (e.ScsiId.ScsiOSLun != 0)
        return HBA_STATUS_ERROR_LOCAL_LUN;
    // The file has no table for another type: such an entry would be
    // reported bound and never written.
    if (!isBindingType(e.type))
        return HBA_STATUS_ERROR_NOT_SUPPORTED;
    // A D_ID is 24 bits; a larger value would be written as an entry no
    // reader accepts.
    if (e.type == HBA_BIND_TO_D_ID && e.FcpId.FcId > kMaxFcId)
        return HBA_STATUS_ERROR_ARG;
    return HBA_STATUS_OK;
}

// Refuses the entries still at Status 0 that clash with the file's text:
// their target is bound already (20), or what they bind is bound to another
// target (1). False when the text is empty.
bool checkAgainstFile(std::string_view text, std::span<HBA_FCPBINDINGENTRY2> entries, uint32_t instance) {
    if (text.empty())
        return false;
    HBA_BIND_TYPE types = 0;
    for (const auto &e : entries)
        types |= e.type;
    auto lines = cfg::splitLines(text);
    CfgTargetTable table;
    for (uint32_t type : cfg::kBindingTypes) {
        if (!(types & type))
            continue;
        loadTargets(lines, type, instance, table);
        for (auto &e : entries) {
            if (e.type != type || e.status != HBA_STATUS_OK)
                continue;
            if (slotTaken(table, type, e.ScsiId.ScsiTargetNumber))
                e.status = HBA_STATUS_ERROR_LOCAL_SCSIID_BOUND;
            else if (valueInTable(table, e))
                e.status = HBA_STATUS_ERROR;
        }
    }
    return true;
}

// The quoted texts of the accepted entries of each type, in request order.
using NewEntries = cfg::PerType<std::vector<std::string>>;

// Writes a table with the new entries added after its own, every line of it
// kept. A table without entries of its own is written anew in the library's
// layout, the other lines it held first.
void appendToTable(const cfg::Table &table, std::span<const std::string> fresh, cfg::Output &out) {
    cfg::TableEdit edit;
    edit.keep = [](const void *, std::string_view) { return true; };
    edit.fresh = fresh;
    cfg::writeTable(table, edit, out);
}

// The new text: the new entries go into the first table of their type; a
// type without a table gets one at the end.
std::string textWithNewEntries(std::string_view input, NewEntries &fresh) {
    cfg::Output out(input.size());
    cfg::PerType<bool> seen;
    cfg::walkTables(
        cfg::splitLines(input), [&](std::string_view line) { out.line(line); },
        [&](const cfg::Table &t) {
            static const std::vector<std::string> none;
            bool first = !seen[t.type];
            seen[t.type] = true;
            appendToTable(t, first ? fresh[t.type] : none, out);
        });
    for (uint32_t type : cfg::kBindingTypes)
        if (!seen[type] && !fresh[type].empty())
            cfg::writeNewTable(type, fresh[type], out);
    return out.text();
}

} // namespace

} // namespace korvan::bindings

using namespace korvan;
using namespace korvan::bindings;

namespace korvan::bindings {
namespace {

// Writes the accepted entries into the file. The entries are checked again
// on the text being rewritten, under the editors' lock, so that a binding
// another editor just wrote is not bound twice; `checked` is a text they
// were checked on already, which needs no second check.
HBA_STATUS addToFile(uint32_t adapter, HBA_FCPBINDING2 &binding, const std::string *checked) {
    cfg::Rewrite rewrite;
    if (!rewrite.open())
        return HBA_STATUS_ERROR;
    const uint32_t instance = ownInstance(adapter);
    auto entries = entriesOf(binding);
    const std::string &input = rewrite.input();
    bool same = checked && *checked == input;
    if (!same && !checkAgainstFile(input, entries, instance))
        return HBA_STATUS_ERROR;
    NewEntries fresh;
    for (const auto &e : entries)
        if (e.status == HBA_STATUS_OK && isBindingType(e.type))
            fresh[e.type].push_back(cfg::quotedEntry(e, instance, false));
    return rewrite.commit(textWithNewEntries(input, fresh)) ? HBA_STATUS_OK : HBA_STATUS_ERROR;
}

} // namespace
} // namespace korvan::bindings

extern "C" int AddHBABindingsToCfg(uint32_t adapter, HBA_FCPBINDING2 *binding) {
    HBA_STATUS status = guarded([&]() -> HBA_STATUS {
        if (!binding || adapter >= AdapterNum || adapter >= KORVAN_MAX_ADAPTERS)
            return HBA_STATUS_ERROR;
        return addToFile(adapter, *binding, nullptr);
    });
    return status == HBA_STATUS_OK ? 0 : 1;
}

extern "C" HBA_STATUS SetPersistentBindingV2(uint32_t adapter, HBA_WWN, HBA_FCPBINDING2 *binding) {
    return guarded([&]() -> HBA_STATUS {
        if (HBA_STATUS gate = configDriverGate(adapter); gate != HBA_STATUS_OK)
            return gate;
        if (!binding)
            return HBA_STATUS_ERROR_ARG;
        auto entries = entriesOf(*binding);
        bool anyValid = false;
        for (auto &e : entries) {
            e.status = validate(e);
            anyValid = anyValid || e.status == HBA_STATUS_OK;
        }
        if (!anyValid)
            return HBA_STATUS_OK;
        auto text = cfg::readConfigText();
        if (!text || !checkAgainstFile(*text, entries, ownInstance(adapter)))
            return HBA_STATUS_ERROR;
        return addToFile(adapter, *binding, &*text);
    });
}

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

// Refuses the entries of `type` still at Status 0 that clash with the
// type's target table: their target is bound already (20), or what they
// bind is bound to another target (1). Each entry is checked against its
// own type's table only, and a refused entry is not checked again.
void checkEntries(std::span<HBA_FCPBINDINGENTRY2> entries, uint32_t type, const CfgTargetTable &table) {
    for (auto &e : entries) {
        if (e.type != type || e.status != HBA_STATUS_OK)
            continue;
        if (slotTaken(table, type, e.ScsiId.ScsiTargetNumber))
            e.status = HBA_STATUS_ERROR_LOCAL_SCSIID_BOUND;
        else if (valueInTable(table, e))
            e.status = HBA_STATUS_ERROR;
    }
}

// The quoted texts of the accepted entries of each type, in request order.
using NewEntries = cfg::PerType<std::vector<std::string>>;

// One walk over the text. The entries of each type are checked against the
// first table of the type when the walk reaches it (against a clear table
// when the text has none), and the accepted ones go into that table, or into
// a new one at the end. Every table is written back in the library's layout,
// every line of it kept. With `out` null the entries are only checked. False
// when the text is empty.
bool addEntries(std::string_view text, std::span<HBA_FCPBINDINGENTRY2> entries, uint32_t instance,
                cfg::Output *out) {
    if (text.empty())
        return false;
    HBA_BIND_TYPE requested = 0;
    for (const auto &e : entries)
        requested |= e.type;
    CfgTargetTable targets;
    NewEntries fresh;
    cfg::PerType<bool> seen;
    auto accept = [&](uint32_t type, const cfg::Table *first) {
        if (!(requested & type))
            return;
        fillTargets(first, instance, targets);
        checkEntries(entries, type, targets);
        for (const auto &e : entries)
            if (e.type == type && e.status == HBA_STATUS_OK)
                fresh[type].push_back(cfg::quotedEntry(e, instance, false));
    };
    cfg::walkTables(
        text,
        [&](std::string_view line, const cfg::LineFacts &) {
            if (out)
                out->line(line);
        },
        [&](const cfg::Table &t) {
            bool first = !seen[t.type];
            seen[t.type] = true;
            if (!out && !(first && (requested & t.type)))
                return;
            if (first)
                accept(t.type, &t);
            if (!out)
                return;
            cfg::TableEdit edit;
            if (first)
                edit.fresh = fresh[t.type];
            cfg::writeTable(t, edit, *out);
        });
    for (uint32_t type : cfg::kBindingTypes) {
        if (seen[type])
            continue;
        accept(type, nullptr);
        if (out && !fresh[type].empty())
            cfg::writeNewTable(type, fresh[type], *out);
    }
    return true;
}

// Checks the entries against the file and writes the accepted ones, under
// the editors' lock, from one reading of the file. When the file cannot be
// rewritten, `reportUnwritable` still checks them against what it holds, so
// that each entry's Status says whether it could have been bound.
HBA_STATUS addToFile(uint32_t adapter, HBA_FCPBINDING2 &binding, bool reportUnwritable) {
    const uint32_t instance = ownInstance(adapter);
    auto entries = entriesOf(binding);
    cfg::Rewrite rewrite;
    if (!rewrite.open()) {
        if (auto text = reportUnwritable ? cfg::readConfigText() : std::nullopt)
            addEntries(*text, entries, instance, nullptr);
        return HBA_STATUS_ERROR;
    }
    cfg::Output out(rewrite.input());
    if (!addEntries(rewrite.input(), entries, instance, &out))
        return HBA_STATUS_ERROR;
    return rewrite.commit(out.pieces()) ? HBA_STATUS_OK : HBA_STATUS_ERROR;
}

} // namespace

} // namespace korvan::bindings

using namespace korvan;
using namespace korvan::bindings;

extern "C" int AddHBABindingsToCfg(uint32_t adapter, HBA_FCPBINDING2 *binding) {
    HBA_STATUS status = guarded([&]() -> HBA_STATUS {
        if (!binding || adapter >= AdapterNum || adapter >= KORVAN_MAX_ADAPTERS)
            return HBA_STATUS_ERROR;
        return addToFile(adapter, *binding, false);
    });
    return status == HBA_STATUS_OK ? 0 : 1;
}

extern "C" HBA_STATUS SetPersistentBindingV2(uint32_t adapter, HBA_WWN, HBA_FCPBINDING2 *binding) {
    return guarded([&]() -> HBA_STATUS {
        if (HBA_STATUS gate = configDriverGate(adapter); gate != HBA_STATUS_OK)
            return gate;
        if (!binding)
            return HBA_STATUS_ERROR_ARG;
        bool anyValid = false;
        for (auto &e : entriesOf(*binding)) {
            e.status = validate(e);
            anyValid = anyValid || e.status == HBA_STATUS_OK;
        }
        if (!anyValid)
            return HBA_STATUS_OK;
        return addToFile(adapter, *binding, true);
    });
}

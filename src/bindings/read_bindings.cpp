// Reading bindings: the adapter's bindings in file order, and the target
// table of one binding type.
#include <cstring>

#include "bindings/common.h"
#include "bindings/config_file.h"
#include "bindings/config_tables.h"
#include "bindings/target_table.h"

namespace korvan::bindings {

namespace {

// The fields a read binding fills; FcpLun and LUID are left as they are.
void fillEntry(HBA_FCPBINDINGENTRY2 &entry, const CfgBinding &b) {
    entry.type = b.type;
    entry.ScsiId.OSDeviceName[0] = '\0';
    entry.ScsiId.ScsiBusNumber = 0;
    entry.ScsiId.ScsiTargetNumber = b.target;
    entry.ScsiId.ScsiOSLun = 0;
    // All three identifiers are written whatever the type, so none keeps what the caller's record
    // held: a binding by WWNN gets FcId 0, a zeroed PortWWN and its name in NodeWWN.
    entry.FcpId.FcId = b.type == HBA_BIND_TO_D_ID ? b.did : 0;
    entry.FcpId.NodeWWN = HBA_WWN{};
    entry.FcpId.PortWWN = HBA_WWN{};
    if (b.type == HBA_BIND_TO_WWNN)
        std::memcpy(entry.FcpId.NodeWWN.wwn, b.wwn, sizeof b.wwn);
    if (b.type == HBA_BIND_TO_WWPN)
        std::memcpy(entry.FcpId.PortWWN.wwn, b.wwn, sizeof b.wwn);
}

} // namespace

} // namespace korvan::bindings

using namespace korvan;
using namespace korvan::bindings;

// Folds every failure into 1, so the caller cannot tell a bad argument from an unreadable or empty
// text; the table is not passed on for loading until both checks hold.
extern "C" int getCfgBindings(uint32_t adapter, uint32_t type, CfgTargetTable *table) {
    HBA_STATUS status = guarded([&]() -> HBA_STATUS {
        if (!table || adapter >= AdapterNum || adapter >= KORVAN_MAX_ADAPTERS)
            return HBA_STATUS_ERROR;
        auto text = cfg::readConfigText();
        if (!text || text->empty())
            return HBA_STATUS_ERROR;
        loadTargets(*text, type, ownInstance(adapter), *table);
        return HBA_STATUS_OK;
    });
    return status == HBA_STATUS_OK ? 0 : 1;
}

// Walks the whole text once, filling and counting together. The port name is ignored: bindings are
// chosen by the adapter's instance alone.
extern "C" HBA_STATUS GetPersistentBindingV2(uint32_t adapter, HBA_WWN, HBA_FCPBINDING2 *binding) {
    return guarded([&]() -> HBA_STATUS {
        // The gate comes before the null check, so its status wins when both would fail.
        if (HBA_STATUS gate = configDriverGate(adapter); gate != HBA_STATUS_OK)
            return gate;
        if (!binding)
            return HBA_STATUS_ERROR_ARG;
        auto text = cfg::readConfigText();
        if (!text || text->empty())
            return HBA_STATUS_ERROR;
        auto entries = entriesOf(*binding);
        // NumberOfEntries is room on entry and count on return, so the room is saved before it is
        // overwritten.
        const uint32_t capacity = binding->NumberOfEntries;
        for (auto &entry : entries)
            entry.status = HBA_STATUS_OK;
        const uint32_t instance = ownInstance(adapter);
        uint32_t count = 0;
        HBA_STATUS result = HBA_STATUS_OK;
        cfg::walkTables(
            *text, [](std::string_view, const cfg::LineFacts &) {},
            [&](const cfg::Table &t) {
                cfg::forEachBinding(t, [&](const CfgBinding &b) {
                    if (b.instance != instance)
                        return;
                    // Counting goes on past the room: with room for 2 and 5 matching bindings, two
                    // are filled, NumberOfEntries becomes 5 and the status is
                    // HBA_STATUS_ERROR_MORE_DATA. Room 0 thus asks for the size.
                    if (count < capacity)
                        fillEntry(entries[count], b);
                    else
                        result = HBA_STATUS_ERROR_MORE_DATA;
                    ++count;
                });
            });
        binding->NumberOfEntries = count;
        return result;
    });
}

// Dispatch of an adapter event to the adapter's callbacks; runs on the
// adapter access library's delivery thread and takes no lock.
#include <cstring>
#include <optional>

#include "events/deliveries.h"
#include "events/tables.h"

using namespace korvan::events;

namespace {

constexpr uint8_t kLinkDown = 1;
constexpr uint8_t kLastLinkUpKind = 6; // kinds 2..6 all report the port usable
constexpr HBA_UINT32 kFabricPortId = 0;

std::optional<HBA_UINT32> portEventType(uint8_t kind) {
    if (kind == kLinkDown)
        return HBA_EVENT_PORT_OFFLINE;
    if (kind > kLinkDown && kind <= kLastLinkUpKind)
        return HBA_EVENT_PORT_ONLINE;
    return std::nullopt;
}

} // namespace

extern "C" void krv_peCB(uint32_t adapter, void *event) {
    if (!event || adapter >= KORVAN_MAX_ADAPTERS)
        return;
    const auto *bytes = static_cast<const unsigned char *>(event);
    HBA_WWN wwn;
    std::memcpy(wwn.wwn, bytes + PQD_EVENT_WWN_OFFSET, sizeof wwn.wwn);
    std::optional<HBA_UINT32> type = portEventType(bytes[PQD_EVENT_KIND_OFFSET]);
    if (!type)
        return;
    krv_CallbackRecord *record = acquire(pe_list[adapter]);
    while (record && !stopped()) {
        deliver(record, wwn, *type, kFabricPortId);
        // A callback that shut the library down has had the records freed:
        // look at pe_stop again before following the link.
        record = stopped() ? nullptr : acquire(record->next);
    }
}

// Registering for adapter events and ending a registration.
#include <cstdint>

#include "control/journal.h"
#include "dispatch/event_delivery.h"
#include "pqd/pqd.h"
#include "world/world.h"

using namespace pqdsim;

namespace {

// The simulated adapters report port events only.
constexpr uint32_t kPortEventClass = 1;
// Records larger than this are refused as a caller's mistake.
constexpr uint32_t kMaxRecordSize = 4096;

bool acceptable(uint32_t kind, uint32_t recordSize, PQD_EventCallback callback) {
    return kind == kPortEventClass && callback && recordSize >= PQD_EVENT_RECORD_SIZE &&
           recordSize <= kMaxRecordSize;
}

} // namespace

extern "C" uint32_t PQD_RegisterForEvent(uint32_t adapter, uint32_t kind, uint32_t flags, uint32_t recordSize,
                                         PQD_EventCallback callback, void *context) {
    Call call("PQD_RegisterForEvent", adapter,
              {kind, flags, recordSize, reinterpret_cast<uintptr_t>(callback), reinterpret_cast<uintptr_t>(context)});
    if (call.injected())
        return call.result(static_cast<uint32_t>(*call.injected()));
    if (!acceptable(kind, recordSize, callback))
        return call.result(0u);
    // Held until the registration is in, so FreeDiagEnv either sees it or
    // is seen by it.
    auto lock = readWorld();
    if (!findAdapter(adapter))
        return call.result(0u);
    return call.result(events::addRegistration({adapter, recordSize, callback, context}));
}

extern "C" void PQD_unRegisterForEvent(uint32_t adapter, uint32_t id) {
    Call call("PQD_unRegisterForEvent", adapter, {id});
    call.result(events::removeRegistration(adapter, id) ? 0 : 1);
}

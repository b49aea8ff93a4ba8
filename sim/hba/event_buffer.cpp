// The adapter's event buffer: events queue up as the world changes and are
// handed out, oldest first, by GetEventBuffer.
#include <algorithm>
#include <cstring>

#include "control/journal.h"
#include "hba/changes.h"
#include "pqd/pqd.h"
#include "pqdsim/control.h"
#include "world/world.h"

namespace pqdsim {

void postEvent(Adapter &a, const PendingEvent &event) {
    if (a.events.size() == kEventBufferRoom)
        a.events.pop_front();
    a.events.push_back(event);
}

} // namespace pqdsim

using namespace pqdsim;

namespace {

void fillEvent(const PendingEvent &from, HBA_EVENTINFO &to) {
    to = HBA_EVENTINFO{};
    to.EventCode = from.code;
    static_assert(sizeof to.Event.Pty_EventInfo.PtyData == sizeof from.info);
    std::memcpy(to.Event.Pty_EventInfo.PtyData, from.info.data(), sizeof from.info);
}

} // namespace

extern "C" HBA_STATUS GetEventBuffer(uint32_t adapter, HBA_EVENTINFO *events, HBA_UINT32 *count) {
    Call call("GetEventBuffer", adapter, {count ? *count : 0u});
    if (call.injected())
        return call.result(static_cast<HBA_STATUS>(*call.injected()));
    auto lock = lockWorld();
    Adapter *a = findAdapter(adapter);
    if (!a)
        return call.result(HBA_STATUS_ERROR_ILLEGAL_INDEX);
    if (!count || (*count > 0 && !events))
        return call.result(HBA_STATUS_ERROR_ARG);
    auto n = static_cast<HBA_UINT32>(std::min<std::size_t>(*count, a->events.size()));
    for (HBA_UINT32 i = 0; i < n; ++i) {
        fillEvent(a->events.front(), events[i]);
        a->events.pop_front();
    }
    *count = n;
    call.buffer(events, n * sizeof(HBA_EVENTINFO));
    return call.result(HBA_STATUS_OK);
}

extern "C" int pqdsim_post_event(uint32_t adapter, uint32_t code, const uint32_t info[4]) {
    auto lock = lockWorld();
    Adapter *a = controlledAdapter(adapter);
    if (!a)
        return -1;
    PendingEvent event;
    event.code = code;
    if (info)
        std::copy_n(info, event.info.size(), event.info.begin());
    postEvent(*a, event);
    return 0;
}

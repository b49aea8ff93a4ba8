// The adapter's event buffer: events queue up as the world changes and are
// handed out, oldest first, by GetEventBuffer.
#include "hba/event_buffer.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "control/journal.h"
#include "pqd/pqd.h"
#include "pqdsim/control.h"
#include "state/record_fields.h"
#include "world/world.h"

namespace pqdsim {

namespace {

struct EventBufferState : PartState {
    std::deque<PendingEvent> events; // oldest first, bounded
};

// The buffer's record: one description saves it and loads it.
constexpr auto kEvents = state::fields(state::nested(
    &EventBufferState::events, state::fields(state::field(&PendingEvent::code), state::field(&PendingEvent::info))));

// Saves and loads the queue as a single item through kEvents, so both directions share one layout.
// Code that alters the queue takes it from change(), readers from events().
class EventBufferPart : public PartOf<EventBufferState> {
  public:
    using PartOf::PartOf;

    std::vector<uint32_t> items(const Adapter &) const override { return {0}; }

    void save(const Adapter &a, uint32_t, state::ByteWriter &w) const override { kEvents.save(w, of(a)); }

    bool load(Adapter &a, uint32_t item, state::ByteReader &r) const override {
        // Loading into a temporary leaves the adapter's own queue as it was when the record is
        // refused.
        EventBufferState loaded;
        kEvents.load(r, loaded);
        // A queue of 64 is accepted and one of 65 refused. The bound matters because postEvent
        // drops an event only when the size equals the room exactly.
        if (item != 0 || loaded.events.size() > kEventBufferRoom)
            return false;
        of(a).events = std::move(loaded.events);
        return true;
    }

    // Reports the change before giving out the queue, so call it only when something will be
    // altered.
    std::deque<PendingEvent> &change(Adapter &a) const {
        changed(a);
        return of(a).events;
    }
    const std::deque<PendingEvent> &events(const Adapter &a) const { return of(a).events; }
};

const EventBufferPart kPart("event buffer");

void fillEvent(const PendingEvent &from, HBA_EVENTINFO &to) {
    to = HBA_EVENTINFO{};
    to.EventCode = from.code;
    static_assert(sizeof to.Event.Pty_EventInfo.PtyData == sizeof from.info);
    std::memcpy(to.Event.Pty_EventInfo.PtyData, from.info.data(), sizeof from.info);
}

} // namespace

const Part &eventBufferPart() { return kPart; }

void postEvent(Adapter &a, const PendingEvent &event) {
    auto &events = kPart.change(a);
    // With 64 events waiting, the oldest goes first and the size stays 64.
    if (events.size() == kEventBufferRoom)
        events.pop_front();
    events.push_back(event);
}

} // namespace pqdsim

using namespace pqdsim;

extern "C" HBA_STATUS GetEventBuffer(uint32_t adapter, HBA_EVENTINFO *events, HBA_UINT32 *count) {
    Call call("GetEventBuffer", adapter, {count ? *count : 0u});
    if (call.injected())
        return call.result(static_cast<HBA_STATUS>(*call.injected()));
    // Handing out events removes them, so this takes lockWorld where the attribute calls take
    // readWorld.
    auto lock = lockWorld();
    Adapter *a = findAdapter(adapter);
    if (!a)
        return call.result(HBA_STATUS_ERROR_ILLEGAL_INDEX);
    // A null event array is accepted when the count is zero.
    if (!count || (*count > 0 && !events))
        return call.result(HBA_STATUS_ERROR_ARG);
    // Asking for 10 with 3 waiting gives 3. When nothing is to be handed out, change() is skipped
    // and an empty poll does not mark the buffer changed.
    auto n = static_cast<HBA_UINT32>(std::min<std::size_t>(*count, kPart.events(*a).size()));
    if (n > 0) {
        auto &waiting = kPart.change(*a);
        for (HBA_UINT32 i = 0; i < n; ++i) {
            fillEvent(waiting.front(), events[i]);
            waiting.pop_front();
        }
    }
    *count = n;
    call.buffer(events, n * sizeof(HBA_EVENTINFO));
    return call.result(HBA_STATUS_OK);
}

// When given, info must hold four words; when null, the event's words stay zero.
extern "C" int pqdsim_post_event(uint32_t adapter, uint32_t code, const uint32_t info[4]) {
    auto lock = lockWorld();
    Adapter *a = worldAdapter(adapter);
    if (!a)
        return -1;
    PendingEvent event;
    event.code = code;
    if (info)
        std::copy_n(info, event.info.size(), event.info.begin());
    postEvent(*a, event);
    return 0;
}

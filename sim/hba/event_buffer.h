// The adapter's event buffer: events queue up as the world changes and are
// handed out, oldest first, by GetEventBuffer; saved as one item.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "world/model.h"

namespace pqdsim {

// An event waiting in an adapter's event buffer.
struct PendingEvent {
    uint32_t code = 0;              // HBA_EVENT_*
    std::array<uint32_t, 4> info{}; // the event's four information words
};

constexpr std::size_t kEventBufferRoom = 64;

const Part &eventBufferPart();

// Queues an event; the oldest are dropped beyond the buffer's room.
void postEvent(Adapter &a, const PendingEvent &event);

} // namespace pqdsim

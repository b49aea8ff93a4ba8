// The deliveries under way to each callback record, so that a removal can
// wait for them to end: once krv_RemoveCallback has returned, no call of
// that callback runs or starts. A callback that removes itself (or any
// record its own thread is delivering to) does not wait for itself.
#pragma once

#include "korvan/events.h"

namespace korvan::events {

// A zero-filled record with room for its delivery count; freed with free().
krv_CallbackRecord *allocateRecord();

// Calls the record's callback if it is active, counted as a delivery under
// way from before the active flag is read until the call has returned.
void deliver(krv_CallbackRecord *record, HBA_WWN wwn, HBA_UINT32 type, HBA_UINT32 fabricPortId);

// Clears the active flag, then waits until no delivery to the record runs
// on another thread. Called without the writers' lock held: a callback
// waited for may register or remove.
void deactivate(krv_CallbackRecord *record);

// A removal under way, from when it found its record under the writers'
// lock until its wait has ended: shutdown frees no record meanwhile.
void removalBegins();
void removalEnds();
// Waits until no removal is under way, and says whether the records may be
// freed. On a delivery thread (a callback shuts the library down) it does
// not wait, since a removal may be waiting for that very delivery: false
// while one is under way, and the records are then left, not freed.
bool removalsEnded();

// Shutdown frees the records: a delivery under way on this thread (the
// callback shut the library down) must not touch its record again.
void recordsFreedOnThisThread();

} // namespace korvan::events

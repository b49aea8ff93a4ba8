// Shutdown of port events: no dispatch from here on, no registration with
// the adapter access library left, and only then the records freed.
#include <array>
#include <cstdlib>

#include "events/deliveries.h"
#include "events/tables.h"

using namespace korvan::events;

namespace {

// One shutdown at a time: a second one must not free records while the
// first still waits for deliveries to end.
std::mutex &cleanupLock() {
    static std::mutex lock;
    return lock;
}

void freeList(krv_CallbackRecord *record) {
    while (record) {
        krv_CallbackRecord *next = acquire(record->next);
        std::free(record);
        record = next;
    }
}

} // namespace

extern "C" void krv_EventsCleanup(void) {
    std::lock_guard serial(cleanupLock());
    std::array<uint32_t, KORVAN_MAX_ADAPTERS> ids{};
    {
        std::lock_guard lock(writersLock());
        release(pe_stop, 1);
        for (std::size_t i = 0; i < ids.size(); ++i)
            ids[i] = exchange(pe_PQDEventID[i], 0u);
    }
    // Unregistering waits for running deliveries, whose callbacks may call
    // back into the library: the writers' lock is not held meanwhile. New
    // registrations are refused, since pe_stop is set.
    for (uint32_t i = 0; i < ids.size(); ++i)
        if (ids[i] != 0)
            PQD_unRegisterForEvent(i, ids[i]);
    std::array<krv_CallbackRecord *, KORVAN_MAX_ADAPTERS> detached{};
    {
        std::lock_guard lock(writersLock());
        for (std::size_t i = 0; i < detached.size(); ++i) {
            detached[i] = exchange(pe_list[i], static_cast<krv_CallbackRecord *>(nullptr));
            release(pe_listend[i], static_cast<krv_CallbackRecord *>(nullptr));
        }
    }
    // A removal that found its record before the lists were detached may
    // still read it while it waits.
    if (!removalsEnded())
        return;
    recordsFreedOnThisThread();
    for (krv_CallbackRecord *head : detached)
        freeList(head);
}

// The exported event tables, all zero when the library is loaded, and the
// lock their writers share.
#include "events/tables.h"

extern "C" {
krv_CallbackRecord *pe_list[KORVAN_MAX_ADAPTERS];
krv_CallbackRecord *pe_listend[KORVAN_MAX_ADAPTERS];
uint32_t pe_PQDEventID[KORVAN_MAX_ADAPTERS];
int32_t pe_stop;
}

namespace korvan::events {

std::mutex &writersLock() {
    static std::mutex lock;
    return lock;
}

void resumeEvents() {
    std::lock_guard lock(writersLock());
    release(pe_stop, 0);
}

} // namespace korvan::events

// Registering and removing port event callbacks.
//
// Writers (registration, removal, cleanup) are serialised among themselves;
// the delivery thread reads the lists without a lock, so a record is filled
// completely before it is linked in, and turns active only once linked.
#include "events/deliveries.h"
#include "events/tables.h"

using namespace korvan::events;

namespace {

constexpr uint32_t kFirstEventDriverMajor = 8;
// The numeric arguments of the registration with the adapter access
// library: port events, no flags, records of the size the dispatch reads.
constexpr uint32_t kPortEventClass = 1;
constexpr uint32_t kEventFlags = 0;

bool driverDeliversEvents(uint32_t adapter) {
    uint32_t major = 0, minor = 0, sub = 0;
    getDrvVer(adapter, &major, &minor, &sub);
    return major >= kFirstEventDriverMajor;
}

// The adapter's registration with the adapter access library, made on first
// use; false when it is refused.
bool ensureRegistered(uint32_t adapter) {
    if (acquire(pe_PQDEventID[adapter]) != 0)
        return true;
    uint32_t id = PQD_RegisterForEvent(adapter, kPortEventClass, kEventFlags, PQD_EVENT_RECORD_SIZE, krv_peCB,
                                       nullptr);
    release(pe_PQDEventID[adapter], id);
    return id != 0;
}

krv_CallbackRecord *newRecord(krv_PortEventFunc callback, void *userData) {
    krv_CallbackRecord *record = allocateRecord();
    if (record) {
        record->userData = userData;
        record->callback = callback;
    }
    return record;
}

// Publishes a filled record at the end of the adapter's list.
void append(uint32_t adapter, krv_CallbackRecord *record) {
    krv_CallbackRecord *last = acquire(pe_listend[adapter]);
    if (last)
        release(last->next, record);
    else
        release(pe_list[adapter], record);
    release(pe_listend[adapter], record);
}

krv_CallbackRecord *findRecord(HBA_CALLBACKHANDLE handle) {
    for (krv_CallbackRecord *&head : pe_list)
        for (krv_CallbackRecord *record = acquire(head); record; record = acquire(record->next))
            if (record == handle)
                return record;
    return nullptr;
}

} // namespace

extern "C" HBA_STATUS krv_RegisterPortEvents(uint32_t adapter, HBA_WWN, krv_PortEventFunc callback, void *userData,
                                             HBA_CALLBACKHANDLE *callbackHandle) {
    if (adapter >= KORVAN_MAX_ADAPTERS)
        return HBA_STATUS_ERROR;
    if (!driverDeliversEvents(adapter))
        return HBA_STATUS_ERROR_NOT_SUPPORTED;
    if (!callback || !callbackHandle)
        return HBA_STATUS_ERROR;
    std::lock_guard lock(writersLock());
    // After shutdown no callback would ever be called: refuse rather than
    // accept a registration that stays silent.
    if (stopped() || !ensureRegistered(adapter))
        return HBA_STATUS_ERROR;
    krv_CallbackRecord *record = newRecord(callback, userData);
    if (!record)
        return HBA_STATUS_ERROR;
    append(adapter, record);
    release(record->active, 1);
    *callbackHandle = record;
    return HBA_STATUS_OK;
}

extern "C" HBA_STATUS KORVAN_RegisterPortEvents(krv_PortEventFunc callback, void *userData, HBA_HANDLE handle,
                                                HBA_WWN portWWN, HBA_CALLBACKHANDLE *callbackHandle) {
    uint32_t adapter = 0;
    if (verifyHandle(handle, &adapter) != HBA_STATUS_OK)
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    return krv_RegisterPortEvents(adapter, portWWN, callback, userData, callbackHandle);
}

extern "C" HBA_STATUS krv_RemoveCallback(HBA_CALLBACKHANDLE callbackHandle) {
    krv_CallbackRecord *record = nullptr;
    {
        std::lock_guard lock(writersLock());
        record = findRecord(callbackHandle);
        if (record)
            removalBegins();
    }
    if (!record)
        return HBA_STATUS_ERROR;
    // Records stay until shutdown, which frees none while a removal is
    // under way: the record outlives the wait.
    deactivate(record);
    removalEnds();
    return HBA_STATUS_OK;
}

extern "C" HBA_STATUS KORVAN_RemoveCallback(HBA_CALLBACKHANDLE callbackHandle) {
    return krv_RemoveCallback(callbackHandle);
}

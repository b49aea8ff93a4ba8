/* Port events: applications register callbacks per adapter; the adapter
 * access library's delivery thread hands each adapter event to krv_peCB,
 * which calls every active callback of that adapter.
 *
 * The exported tables are plain pointers and integers; the library itself
 * reads and writes the list links, the active flags and pe_stop only as
 * atomics (release stores, acquire loads), so a delivery running beside an
 * application's registration always sees a completely built record. */
#ifndef KORVAN_EVENTS_H
#define KORVAN_EVENTS_H

#include <stdint.h>
#include "korvan/frame.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An application's port event callback: user data, port WWN, event type
 * (HBA_EVENT_PORT_*), fabric port identifier (always 0). */
typedef void (*krv_PortEventFunc)(void *userData, HBA_WWN portWWN, HBA_UINT32 eventType,
                                  HBA_UINT32 fabricPortID);

/* One registration; its address is the callback handle. Allocated
 * zero-filled at registration, freed only by krv_EventsCleanup. */
typedef struct krv_CallbackRecord {
    void *userData;
    krv_PortEventFunc callback;
    int32_t active; /* 1 while the callback is to be called, 0 after removal */
    struct krv_CallbackRecord *next;
} krv_CallbackRecord;

/* Per adapter index: first and last record of the callback list, and the
 * registration id the adapter access library gave (0 = not registered). */
extern krv_CallbackRecord *pe_list[KORVAN_MAX_ADAPTERS];
extern krv_CallbackRecord *pe_listend[KORVAN_MAX_ADAPTERS];
extern uint32_t pe_PQDEventID[KORVAN_MAX_ADAPTERS];
/* 0 while events are delivered; 1 from shutdown until the next load. */
extern int32_t pe_stop;

/* Registers `callback` for the port events of the handle's adapter; the
 * port WWN is not used (every port's events are delivered). Returns 6 for a
 * bad handle, else as krv_RegisterPortEvents. */
HBA_STATUS KORVAN_RegisterPortEvents(krv_PortEventFunc callback, void *userData, HBA_HANDLE handle,
                                     HBA_WWN portWWN, HBA_CALLBACKHANDLE *callbackHandle);
/* Deactivates a registration; as krv_RemoveCallback. */
HBA_STATUS KORVAN_RemoveCallback(HBA_CALLBACKHANDLE callbackHandle);

/* Registration by adapter index: 0 and the handle stored; 2 when the
 * adapter's driver is older than generation 8; 1 for a null callback or
 * handle address, a failed registration with the adapter access library,
 * a failed allocation, or while the library is shut down. */
HBA_STATUS krv_RegisterPortEvents(uint32_t adapter, HBA_WWN portWWN, krv_PortEventFunc callback, void *userData,
                                  HBA_CALLBACKHANDLE *callbackHandle);
/* 0 when the handle names a registration (now inactive; again 0 when
 * removed twice), 1 when no list holds it. Returns only once no call of the
 * callback runs or can start, so the caller may free what the user data
 * points at; a callback that removes itself does not wait for its own call.
 * A callback must not remove a registration whose callback, on another
 * delivery thread, waits for it. */
HBA_STATUS krv_RemoveCallback(HBA_CALLBACKHANDLE callbackHandle);
/* The dispatch function given to the adapter access library: maps the
 * event record's kind to a port event type and calls the adapter's active
 * callbacks in registration order. */
void krv_peCB(uint32_t adapter, void *event);
/* Shutdown: stops dispatch, cancels every registration with the adapter
 * access library (which waits for a callback still running and then
 * delivers no more), and frees every record. Registrations are refused from
 * here until the next load. */
void krv_EventsCleanup(void);

#ifdef __cplusplus
}
#endif

#endif

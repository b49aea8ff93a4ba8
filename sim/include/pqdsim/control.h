/* Control interface of the simulated adapter access library: tests and the
 * simulator commands of krvadm describe the world, inject faults and read
 * the journal of calls through it. */
#ifndef PQDSIM_CONTROL_H
#define PQDSIM_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PQDSIM_OPERATION_SIZE 40
#define PQDSIM_MAX_ARGS 8

/* One call of an operation as the journal keeps it. */
typedef struct pqdsim_call {
    char operation[PQDSIM_OPERATION_SIZE]; /* "GetAdapterAttributes" */
    uint32_t adapter;                      /* adapter index, 0 when none */
    uint32_t argCount;
    uint64_t args[PQDSIM_MAX_ARGS];        /* scalar arguments, in order */
    uint32_t bufferCount;                  /* copies of buffers passed */
    uint64_t result;
} pqdsim_call;

/* Replaces the world by the JSON description; 0 on success. A refused
 * description leaves a world without adapters and a message naming the
 * source and the field, which pqdsim_last_error returns. */
int pqdsim_load_world(const char *json, const char *source);
int pqdsim_load_world_file(const char *path);
/* Copies the last refusal message (empty if none); returns its length. */
size_t pqdsim_last_error(char *buffer, size_t size);

/* Back to the start: the world is loaded again on next use, faults and
 * journal cleared, event registrations and queued events dropped. */
void pqdsim_reset(void);

/* Makes the nth coming call (1 = the next) of the operation return `result`
 * without doing anything. */
void pqdsim_fail_call(const char *operation, uint32_t nth, uint64_t result);
void pqdsim_clear_faults(void);

size_t pqdsim_journal_size(void);
/* 0 and the entry filled, or -1 when there is no such entry. */
int pqdsim_journal_entry(size_t index, pqdsim_call *entry);
/* Copies buffer `buffer` of entry `index`; returns its full length. */
size_t pqdsim_journal_buffer(size_t index, uint32_t buffer, void *out, size_t size);
void pqdsim_journal_clear(void);

/* Port events. The simulated adapters raise them when the model changes;
 * each goes, as an event record, to every registration of its adapter on
 * the simulator's delivery thread. Kinds (byte 21 of the record): */
#define PQDSIM_EVENT_LINK_DOWN 1
#define PQDSIM_EVENT_LINK_UP 2
#define PQDSIM_EVENT_NEW_TARGET 3
#define PQDSIM_EVENT_FABRIC_CHANGE 4

/* The model changes below return -1 when the world has no such adapter
 * port (or a WWN text is malformed), 0 when nothing changed and no event
 * was raised, 1 when the model changed and its event was raised. */
/* The port's link goes up (online) or down (link down). */
int pqdsim_set_link(uint32_t adapter, uint32_t port, int up);
/* A target port appears on the port's fabric: an online N_Port with FCP;
 * WWNs as "50:06:01:60:00:00:00:01". A known port WWN changes nothing. */
int pqdsim_add_target(uint32_t adapter, uint32_t port, const char *portWwn, const char *nodeWwn, uint32_t fcId);
/* The port's fabric changes; takes the new fabric name when not NULL.
 * Always raises the event. */
int pqdsim_change_fabric(uint32_t adapter, uint32_t port, const char *fabricName);
/* An event of any kind byte for the port, the model unchanged: -1 or 1. */
int pqdsim_raise_event(uint32_t adapter, uint32_t port, uint8_t kind);

/* Waits until every raised event has been delivered; 0, or -1 when that
 * took more than timeoutMs. */
int pqdsim_events_drain(uint32_t timeoutMs);
/* Live event registrations of the adapter. */
uint32_t pqdsim_event_registrations(uint32_t adapter);

/* Sends a link change to the simulated adapters of every process on this
 * host that has event registrations (this one included), through the event
 * wire (the directory PQD_SIM_WIRE, else $XDG_RUNTIME_DIR/pqdsim, else
 * /tmp/pqdsim-UID; an empty PQD_SIM_WIRE turns it off). Each applies it as
 * pqdsim_set_link when its port has the WWN this world gives the port.
 * Returns the number of processes reached, or -1 with a message. */
int pqdsim_publish_link(uint32_t adapter, uint32_t port, int up, char *error, size_t errorSize);

#ifdef __cplusplus
}
#endif

#endif

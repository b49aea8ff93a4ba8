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
 * journal cleared. */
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

/* Changes of the world while it runs. Each makes the adapter's attribute
 * queries report stale data (8) until its next RefreshInformation, and
 * posts the matching event in its event buffer. 0, or -1 when there is no
 * such adapter, port or discovered port. */
/* New HBA_PORTSTATE_* of an own port; a link going up or down posts
 * HBA_EVENT_LINK_UP or HBA_EVENT_LINK_DOWN with the port's identifier. */
int pqdsim_set_port_state(uint32_t adapter, uint32_t port, uint32_t state);
/* The discovered port leaves the fabric; posts HBA_EVENT_RSCN with the
 * port's identifier and the identifier of the port that left. */
int pqdsim_remove_discovered(uint32_t adapter, uint32_t port, uint32_t discovered);
/* Queues an event (HBA_EVENT_* code and its four information words, which
 * may be null) in the adapter's event buffer; the buffer keeps the newest
 * 64. Does not make data stale. */
int pqdsim_post_event(uint32_t adapter, uint32_t code, const uint32_t info[4]);
/* Counts `exchanges` exchanges of `bytes` bytes each way on the port, as
 * traffic would; the port's frame and word counters grow. */
int pqdsim_add_traffic(uint32_t adapter, uint32_t port, uint32_t exchanges, uint32_t bytes);

/* Lays out under `root` the procfs, sysfs and /dev entries the driver and
 * the kernel would make for the world in force: /proc/scsi/<driver>/<host>
 * for every adapter, /sys/class/scsi_host/host<host>, and for every LUN of
 * a discovered port with a SCSI target its /sys/class/scsi_device/H:0:T:L
 * entries (dev files and link names) and its /dev nodes (disks sda, sdb, ...
 * and tapes st0, ... in world order, each with a generic node sgN).
 * Entries already there are replaced. Returns 0; PQDSIM_TREE_NO_DEV_NODES
 * when everything but the device nodes is laid out because the process may
 * not create them; -1 on failure. `message` (may be null) receives what
 * went wrong. */
#define PQDSIM_TREE_NO_DEV_NODES 1
int pqdsim_lay_out_tree(const char *root, char *message, size_t size);

/* Makes the next `count` commands sent to one LUN answer with the SCSI
 * status `status` (BUSY 0x08, TASK SET FULL 0x28, ...) and no data or sense,
 * instead of running: the LUN `fcpLun` (as the target mappings report it)
 * of the target port `targetWwn` (8 bytes) that the adapter discovered.
 * 0, or -1 when there is no such adapter, target port or LUN. */
int pqdsim_hold_scsi_status(uint32_t adapter, const uint8_t targetWwn[8], uint64_t fcpLun, uint8_t status,
                            uint32_t count);

#ifdef __cplusplus
}
#endif

#endif

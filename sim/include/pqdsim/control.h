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

/* Replaces the world by the JSON description and begins its state anew;
 * 0 on success. A refused description leaves a world without adapters and
 * a message naming the source and the field, which pqdsim_last_error
 * returns. */
int pqdsim_load_world(const char *json, const char *source);
int pqdsim_load_world_file(const char *path);
/* Copies the last refusal message of a world or its state (empty if none);
 * returns its length. */
size_t pqdsim_last_error(char *buffer, size_t size);

/* Back to the start: the world of PQD_SIM_WORLD (or the built-in one) with
 * its state begun anew, faults and journal cleared, event registrations
 * and queued events dropped. */
void pqdsim_reset(void);

/* ---- The state every process on the host shares. The simulated adapters
 * keep what changes of them (flash, memory, board, configuration area,
 * links, counters, event buffer, ...) in a state file of their world, in
 * the state directory: PQD_SIM_STATE, else $XDG_STATE_HOME/pqdsim, else
 * ~/.local/state/pqdsim; an empty PQD_SIM_STATE keeps the state in the
 * process alone. ---- */

#define PQDSIM_TEXT_SIZE 1024
typedef struct pqdsim_state_info {
    char world[PQDSIM_TEXT_SIZE];     /* the world file, or "built-in world" */
    char directory[PQDSIM_TEXT_SIZE]; /* the state directory; empty when the state is the process's */
    char file[PQDSIM_TEXT_SIZE];      /* the state file of the world in it */
    uint64_t bytes;                   /* the state file's size */
    uint64_t changes;                 /* changes made since the state began */
} pqdsim_state_info;
/* The state in use: 0, or -1 with the message of the refused world or
 * state (a damaged state file, one of another version or user, ...). */
int pqdsim_state(pqdsim_state_info *out, char *error, size_t errorSize);
/* 0 when the world in force agrees with what its state file holds; else 1
 * and the first difference (part, adapter, item) in `difference`. */
int pqdsim_check_state(char *difference, size_t size);
/* For tests: the process dies in the middle of the nth coming write of the
 * state (1 = the next; 0 disarms), with exit status 86, leaving half of
 * what it was writing. */
void pqdsim_kill_at_state_write(uint32_t nth);
/* For tests: the nth coming write of the state stops half-way for want of
 * room, as on a full file system (1 = the next; 0 disarms). */
void pqdsim_fail_state_write(uint32_t nth);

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

/* Changes of the world while it runs. Each, like the model changes of the
 * port events below (link, target, fabric), makes the adapter's attribute
 * queries report stale data (8) until its next RefreshInformation, and
 * posts the matching event in its event buffer: HBA_EVENT_LINK_UP or
 * HBA_EVENT_LINK_DOWN with the port's identifier, or HBA_EVENT_RSCN with
 * the port's identifier and that of the port concerned (0 when none). 0, or
 * -1 when there is no such adapter, port or discovered port. */
/* New HBA_PORTSTATE_* of an own port; a link going up or down also raises
 * the port event PQDSIM_EVENT_LINK_UP or PQDSIM_EVENT_LINK_DOWN. */
int pqdsim_set_port_state(uint32_t adapter, uint32_t port, uint32_t state);
/* The discovered port leaves the fabric; raises PQDSIM_EVENT_FABRIC_CHANGE. */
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
 * for every adapter port (each a SCSI host of its own),
 * /sys/class/scsi_host/host<host>, and for every LUN of
 * a discovered port with a SCSI target its /sys/class/scsi_device/H:0:T:L
 * entries (dev files and link names) and its /dev nodes (disks sda, sdb, ...
 * and tapes st0, ... in world order, each with a generic node sgN).
 * Entries already there are replaced. Returns 0; PQDSIM_TREE_NO_DEV_NODES
 * when everything but the device nodes is laid out because the process may
 * not create them; -1 on failure. `message` (may be null) receives what
 * went wrong. */
#define PQDSIM_TREE_NO_DEV_NODES 1
int pqdsim_lay_out_tree(const char *root, char *message, size_t size);

/* Port events. The simulated adapters raise them when the model changes;
 * each goes, as an event record, to every registration of its adapter on
 * the simulator's delivery thread: in this process, and in every other
 * process of the same state listening on the event wire (the directory
 * PQD_SIM_WIRE, else $XDG_RUNTIME_DIR/pqdsim, else /tmp/pqdsim-UID; an
 * empty PQD_SIM_WIRE turns it off). Kinds (byte 21 of the record): */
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

/* pqdsim_set_link, telling how far its event went: returns the number of
 * processes it reached (this one when it has registrations for the
 * adapter, and each other one listening on the event wire), 0 when the
 * link already was so; -1 with a message when there is no such adapter
 * port. When the event wire is off or unusable the link changes all the
 * same, the count is of this process alone, and `error` says why; it is
 * empty otherwise. */
int pqdsim_publish_link(uint32_t adapter, uint32_t port, int up, char *error, size_t errorSize);
/* The same, a link going down moving the port's counters as `cause` does
 * (NULL: "link-failure", the link failure counter alone):
 * "loss-of-signal" (losses of signal and of sync, a link failure),
 * "loss-of-sync" (losses of sync, invalid words and CRCs, a link failure),
 * "offline" (the switch port taken offline: a NOS, a link failure),
 * "reset" (the switch port reset: a primitive sequence protocol error),
 * "unknown" (no counter moves). -1 with a message for another name. */
int pqdsim_publish_link_cause(uint32_t adapter, uint32_t port, int up, const char *cause, char *error,
                              size_t errorSize);
/* The names of the causes by index from 0; NULL past the last. */
const char *pqdsim_link_cause(size_t index);
/* ---- The simulated adapter firmware. Adapters are counted as in the
 * world, whether or not InitDiagEnv has run; calls naming no adapter of the
 * world return -1. ---- */

#define PQDSIM_ANY_ADAPTER 0xFFFFFFFFu
#define PQDSIM_ANY_COMMAND 0xFFFFFFFFu
#define PQDSIM_SELF_TEST_SIZE 8

/* Makes the nth coming mailbox command `code` (PQDSIM_ANY_COMMAND: any) on
 * `adapter` (PQDSIM_ANY_ADAPTER: any) fail without effect: the record comes
 * back with the command code and `status`, and IssueMbox returns `result`
 * (the status when 0; 1 when both are 0). Cleared by pqdsim_reset. */
void pqdsim_fail_mailbox(uint32_t adapter, uint32_t code, uint32_t nth, uint16_t status, uint32_t result);
/* Makes the firmware answer the nth coming command `code` on `adapter`, when
 * it completes, with big-endian word `word` of the record replaced by
 * `value`: an adapter that misreports. Cleared by pqdsim_reset. */
void pqdsim_patch_mailbox_answer(uint32_t adapter, uint32_t code, uint32_t nth, uint32_t word, uint32_t value);

/* The next `count` reads of the status register (8) answer `values` in
 * order; the modelled restart still advances with each read. */
int pqdsim_script_status_reads(uint32_t adapter, const uint32_t *values, size_t count);
/* Status register reads after a restart until bit 22 shows, and further
 * reads until bit 23 shows; 0 means never. */
int pqdsim_set_readiness(uint32_t adapter, uint32_t readyReads, uint32_t runningReads);
/* A restart also ends by itself, as on hardware, once the time the world
 * names ("restart_ms" of its firmware, 2000 by default) has passed, whether
 * or not anyone reads the status register; bits that never show (0 above)
 * do not show with time either. This lets `milliseconds` pass for the
 * adapter's restart under way without waiting. 0, or -1 for no adapter. */
int pqdsim_pass_time(uint32_t adapter, uint32_t milliseconds);
/* The self-test status bytes every restart leaves at adapter memory 0xA4;
 * they are written there at once as well. */
int pqdsim_set_self_test(uint32_t adapter, const uint8_t bytes[PQDSIM_SELF_TEST_SIZE]);

typedef struct pqdsim_board {
    uint32_t environment;  /* the last SetBrdEnv value, 1 at power-on */
    uint32_t restarts;     /* firmware restarts since power-on */
    uint32_t restartFlags; /* the flags of the last restart command */
    uint32_t running;      /* 1 while the firmware shows readiness */
} pqdsim_board;
int pqdsim_board_state(uint32_t adapter, pqdsim_board *out);

/* Adapter memory as ReadMem and WriteMem reach it, without a journal
 * entry: for setting up and checking tests. 0 or -1. */
int pqdsim_read_memory(uint32_t adapter, uint32_t address, void *out, size_t size);
int pqdsim_write_memory(uint32_t adapter, uint32_t address, const void *in, size_t size);
/* Copies up to `size` bytes of a configuration region; returns the size of
 * the region, or -1 when the adapter has no such region. */
long pqdsim_config_region(uint32_t adapter, uint32_t region, void *out, size_t size);
/* Makes the next `count` commands sent to one LUN answer with the SCSI
 * status `status` (BUSY 0x08, TASK SET FULL 0x28, ...) and no data or sense,
 * instead of running: the LUN `fcpLun` (as the target mappings report it)
 * of the target port `targetWwn` (8 bytes) that the adapter discovered.
 * 0, or -1 when there is no such adapter, target port or LUN. */
int pqdsim_hold_scsi_status(uint32_t adapter, const uint8_t targetWwn[8], uint64_t fcpLun, uint8_t status,
                            uint32_t count);

/* ---- The simulated flash. ---- */

/* Where the flash appears in adapter memory: flash offset 0 at this
 * address, read-only; the image chain starts at flash offset 0x20000. */
#define PQDSIM_FLASH_WINDOW 0x01000000u
#define PQDSIM_FLASH_IMAGES 0x00020000u

/* The size of the adapter's flash in bytes, 0 when it has none, -1 when
 * there is no such adapter. */
long pqdsim_flash_size(uint32_t adapter);
/* Copies flash bytes as they are stored (image files' byte order). 0 or -1. */
int pqdsim_read_flash(uint32_t adapter, uint32_t offset, void *out, size_t size);

/* ---- The simulated boot. At every restart the firmware checks the
 * functional firmware its wakeup parameters name (the image in the chain,
 * its header checksum, its file checksum) and starts it only when it
 * passes; otherwise it runs no functional firmware: the RAM load list holds
 * none and the firmware reports no version. ---- */

/* What the last start found of it: */
#define PQDSIM_BOOT_RUNS 0         /* checked, loaded and running */
#define PQDSIM_BOOT_NO_FLASH 1     /* no flash: the firmware the world names */
#define PQDSIM_BOOT_NONE_NAMED 2   /* the wakeup parameters name none */
#define PQDSIM_BOOT_NOT_IN_FLASH 3 /* the image named is not in the chain */
#define PQDSIM_BOOT_BAD_HEADER 4   /* its length word or header checksum is wrong */
#define PQDSIM_BOOT_BAD_CHECKSUM 5 /* its file checksum is not zero */
#define PQDSIM_BOOT_TOO_LARGE 6    /* its program does not fit the adapter memory */
typedef struct pqdsim_boot {
    uint32_t verdict;    /* PQDSIM_BOOT_* */
    uint32_t programId;  /* the image the wakeup parameters name, 0 when none */
    uint32_t secondWord;
} pqdsim_boot;
/* 0 and `out` filled, or -1 for no such adapter. */
int pqdsim_boot_state(uint32_t adapter, pqdsim_boot *out);

/* ---- Power cuts. ---- */

/* Where a power cut falls: the nth coming command that carries a block to
 * program (flash command 0x01 or download command 0x1C without the erase
 * flag), the nth coming WriteMem, the nth coming mailbox command of any
 * code (a sector erase, the room request of a relative image, a block, a
 * delete, the wakeup write, a dump, a restart, ...), or the nth coming step
 * of either kind, a mailbox command or a WriteMem, counted together. */
#define PQDSIM_POWER_CUT_BLOCK 1
#define PQDSIM_POWER_CUT_MEMORY_WRITE 2
#define PQDSIM_POWER_CUT_MAILBOX 3
#define PQDSIM_POWER_CUT_STEP 4
/* Armed with this nth, a cut never falls and only counts the calls. */
#define PQDSIM_POWER_CUT_COUNT_ONLY 0xFFFFFFFFu
/* Arms a power cut on `adapter` at the nth coming call of that kind (0
 * disarms; one cut of each kind at a time), its count of calls begun anew.
 * The call fails without effect (a mailbox command with status 0x000D),
 * an image the firmware was receiving is lost, and the firmware starts
 * again from what its flash holds, which keeps everything programmed
 * before. The cut is the adapter's, in the state every process shares: it
 * falls on the call of whichever process comes to it. 0, or -1 for no such
 * adapter or point. */
int pqdsim_cut_power(uint32_t adapter, uint32_t point, uint32_t nth);
/* The calls of that kind the adapter took since its cut was armed, the one
 * the cut fell on included; -1 for no such adapter or point. A walk over
 * every step of a path arms PQDSIM_POWER_CUT_COUNT_ONLY, runs the path
 * once to count its steps, then cuts at each in turn. */
long pqdsim_cut_points(uint32_t adapter, uint32_t point);

#ifdef __cplusplus
}
#endif

#endif

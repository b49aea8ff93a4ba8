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

#ifdef __cplusplus
}
#endif

#endif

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

#ifdef __cplusplus
}
#endif

#endif

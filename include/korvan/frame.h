/* The library frame: registration, start and shutdown, the adapter table,
 * adapter names and handles, and the exported data objects. */
#ifndef KORVAN_FRAME_H
#define KORVAN_FRAME_H

#include <stdint.h>
#include "korvan/hba.h"
#include "pqd/pqd.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KORVAN_MAX_ADAPTERS 256
#define KORVAN_SNAPSHOT_PORTS 2
#define KORVAN_ADAPTER_NAME_SIZE 272
#define KORVAN_MAX_HANDLES 255

typedef struct SniaPortRecord {
    HBA_PORTATTRIBUTES portAttributes;
    HBA_PORTSTATISTICS portStatistics;
} SniaPortRecord;

/* The snapshot and handle state of one adapter. */
typedef struct SniaAdapterRecord {
    HBA_ADAPTERATTRIBUTES adapterAttributes;
    SniaPortRecord ports[KORVAN_SNAPSHOT_PORTS];
    char adapterName[KORVAN_ADAPTER_NAME_SIZE];
    uint8_t isOpen;
    uint32_t openCount;
    uint8_t openSlots[KORVAN_MAX_HANDLES];
} SniaAdapterRecord;

extern uint32_t AdapterNum;
extern AdapterInfo adapters[KORVAN_MAX_ADAPTERS];
extern SniaAdapterRecord sniaAdapters[KORVAN_MAX_ADAPTERS];
extern uint16_t gErrorData[2];
extern uint64_t gHostEndian;
extern unsigned char *filebuf;
extern uint64_t gTraceMask;
extern uint64_t gTraceLogFile;

/* Registration: fill the caller's table; always HBA_STATUS_OK. */
HBA_STATUS HBA_RegisterLibrary(HBA_ENTRYPOINTS *entrypoints);
HBA_STATUS HBA_RegisterLibraryV2(HBA_ENTRYPOINTSV2 *entrypoints);
HBA_STATUS KORVANHBA_LoadLibrary(void);
HBA_STATUS KORVANHBA_FreeLibrary(void);
void KORVAN_InitLibrary(void);
void KORVAN_FreeLibrary(void);
HBA_UINT32 KORVAN_GetVersion(void);

/* Parses the adapter's driver version into major, minor and sub numbers. */
void getDrvVer(uint32_t adapter, uint32_t *major, uint32_t *minor, uint32_t *sub);
/* Destination byte (i XOR 3) = source byte i. */
void SwapBytes(const void *source, void *destination, uint32_t count);
/* Debugging aid: hexadecimal dump on standard output. */
void hexBufDump(const void *buffer, uint32_t length, const char *title);

/* Adapter table and snapshot. */
void sniaInitAdapters(void);
void sniaInitAdapterAttributes(HBA_ADAPTERATTRIBUTES *attributes);
void sniaInitAdapterPortAttributes(HBA_PORTATTRIBUTES *attributes);
void sniaInitPortStatistics(HBA_PORTSTATISTICS *statistics);
void sniaGetAdapterAttributes(uint32_t adapter, HBA_ADAPTERATTRIBUTES *attributes);
void sniaGetAdapterPortAttributes(uint32_t adapter, uint32_t port, HBA_PORTATTRIBUTES *attributes);
HBA_STATUS sniaGetPortStatistics(uint32_t adapter, uint32_t port, HBA_PORTSTATISTICS *statistics);
void createAdapterName(uint32_t adapter, const char *model, char *name);
void snia_itoa(uint32_t value, char *text);

/* Names and handles. */
HBA_UINT32 KORVAN_GetNumberOfAdapters(void);
HBA_STATUS KORVAN_GetAdapterName(HBA_UINT32 adapter, char *name);
HBA_HANDLE KORVAN_OpenAdapter(char *name);
void KORVAN_CloseAdapter(HBA_HANDLE handle);
/* 0 and the adapter index stored, or HBA_STATUS_ERROR_ILLEGAL_INDEX. */
HBA_STATUS verifyHandle(HBA_HANDLE handle, uint32_t *adapter);

#ifdef __cplusplus
}
#endif

#endif

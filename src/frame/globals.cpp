// The exported data objects; all zero when the library is loaded.
#include "korvan/frame.h"

extern "C" {
uint32_t AdapterNum;
AdapterInfo adapters[KORVAN_MAX_ADAPTERS];
SniaAdapterRecord sniaAdapters[KORVAN_MAX_ADAPTERS];
uint16_t gErrorData[2];
uint64_t gHostEndian;
unsigned char *filebuf;
uint64_t gTraceMask;
uint64_t gTraceLogFile;
}

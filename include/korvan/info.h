/* Adapter and port information: adapter and port attributes, port
 * statistics, the event buffer, and the fabric name-server queries that
 * supply symbolic names. */
#ifndef KORVAN_INFO_H
#define KORVAN_INFO_H

#include <stdint.h>
#include "korvan/hba.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the name buffers of getSymPortName and getSymNodeName. */
#define KORVAN_SYMBOLIC_NAME_SIZE 256

/* Sends a CT request through the adapter access library; the response
 * length the library writes back is not passed on. Returns its status. */
HBA_STATUS qsxSendCTPassThru(uint32_t adapter, void *request, uint32_t requestSize, void *response,
                             uint32_t responseSize);
/* Asks the fabric name server for the symbolic name of the port with the
 * given 24-bit port identifier (GSPN_ID). 0 with the name in the 256-byte
 * buffer, or 1 on any failure. */
int getSymPortName(uint32_t adapter, char *name, uint32_t portId);
/* Asks the fabric name server for the symbolic name of the node (GSNN_NN).
 * 0 with the name in the 256-byte buffer, or 1 on any failure. */
int getSymNodeName(uint32_t adapter, char *name, const HBA_WWN *nodeName);
/* Copies `count` bytes from source to destination in the same order. */
void ReverseInteger(const void *source, void *destination, uint8_t count);

/* Adapter attributes with the name-server node name, the serial-number
 * fallback, the dual-channel model suffix and the extended driver version.
 * Returns the adapter access library's status, 6 for a bad handle. */
HBA_STATUS KORVAN_GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES *attributes);
/* Attributes of one of the adapter's own ports, with OS device name and
 * name-server symbolic name. 6 for a bad handle or port number. */
HBA_STATUS KORVAN_GetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 port, HBA_PORTATTRIBUTES *attributes);
/* Attributes of a discovered port by index; its OS device name is empty. */
HBA_STATUS KORVAN_GetDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 port, HBA_UINT32 discovered,
                                              HBA_PORTATTRIBUTES *attributes);
/* Attributes of a discovered port by index, with OS device name. */
HBA_STATUS KORVAN_GetPortAttributesByIndex(HBA_HANDLE handle, HBA_UINT32 port, HBA_UINT32 discovered,
                                           HBA_PORTATTRIBUTES *attributes);
/* Attributes of the port with the given WWN, with OS device name. */
HBA_STATUS KORVAN_GetPortAttributesByWWN(HBA_HANDLE handle, HBA_WWN portWWN, HBA_PORTATTRIBUTES *attributes);

/* Port counters, starting from the snapshot; 6 for a bad handle or port. */
HBA_STATUS KORVAN_GetPortStatistics(HBA_HANDLE handle, HBA_UINT32 port, HBA_PORTSTATISTICS *statistics);
/* The adapter's pending events; *count gives the room and receives the
 * number returned, as the adapter access library handles it. */
HBA_STATUS KORVAN_GetEventBuffer(HBA_HANDLE handle, HBA_EVENTINFO *events, HBA_UINT32 *count);
/* Asks the adapter access library to refresh its data; the snapshot stays. */
void KORVAN_RefreshInformation(HBA_HANDLE handle);
/* Checks the handle and does nothing more: counters are not reset. */
void KORVAN_ResetStatistics(HBA_HANDLE handle, HBA_UINT32 port);
/* Not supported (2) for a valid handle, 6 otherwise. */
HBA_STATUS KORVAN_GetFC4Statistics(HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT8 fc4Type,
                                   HBA_FC4STATISTICS *statistics);

#ifdef __cplusplus
}
#endif

#endif

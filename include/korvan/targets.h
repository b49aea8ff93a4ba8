/* Targets and OS device names: the path names of adapter ports and LUNs,
 * made from the ScsiDeviceAddress the adapter access library leaves in an
 * OSDeviceName field, by driver generation (procfs, sysfs or /dev). */
#ifndef KORVAN_TARGETS_H
#define KORVAN_TARGETS_H

#include <stdint.h>
#include "pqd/pqd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Size of an OSDeviceName field. */
#define KORVAN_OS_DEVICE_NAME_SIZE 256
/* Kinds of LUN device node. */
#define KORVAN_DEV_BLOCK 0
#define KORVAN_DEV_TAPE 1

/* Port name: the sysfs host directory (driver 8 and later; needs the record)
 * or the driver's procfs file (driver 7 and earlier). `out` may be the
 * field that holds `name` and `record`. 0 on success, 1 on failure. */
int getOSDevName(char *out, const char *name, int32_t instance, int32_t target, int32_t lun, uint32_t adapter,
                 const ScsiDeviceAddress *record);
/* LUN name, written in place into the 256-byte field: procfs path (driver 7
 * and earlier), /dev node by device number (8.0), sysfs link name (8.1);
 * later drivers leave the field as it is. */
void getTargetOSDevName(char *field, uint32_t adapter, const ScsiDeviceAddress *record);
/* Driver 8.0: the /dev entry whose node has the LUN's device number.
 * 0 found, 1 not found (out empty). */
int getLnxOsDevName(char *out, int32_t host, int32_t target, int32_t lun);
/* Driver 8.1: the LUN's device named by its sysfs link entries.
 * 0 found, 1 not found (out empty). */
int getLnxOsDevName8_1(char *out, int32_t host, int32_t target, int32_t lun);
/* The device number and kind (KORVAN_DEV_BLOCK or KORVAN_DEV_TAPE) of the
 * LUN from its sysfs dev file. 0 or 1. */
int getMyMajMin(int32_t host, int32_t target, int32_t lun, uint32_t *major, uint32_t *minor, uint32_t *kind);
/* 0 with the device number when the /dev entry (links followed) is a node
 * of the kind, else 1. */
int getDevMajMin(const char *name, uint32_t *major, uint32_t *minor, uint32_t kind);
/* The first character of the text that is neither a blank nor a tab. */
char *skipWhiteSpace(char *text);

/* The FCP targets and LUNs the driver mapped for the adapter, and the
 * persistent bindings it holds: NumberOfEntries gives the room and receives
 * the count (HBA_STATUS_ERROR_MORE_DATA when the room is too small, the
 * device names then left unresolved); each OSDeviceName holds the LUN's
 * device name. A missing structure gives HBA_STATUS_ERROR_ARG (4). */
HBA_STATUS KORVAN_GetFcpTargetMapping(HBA_HANDLE handle, HBA_FCPTARGETMAPPING *mapping);
HBA_STATUS KORVAN_GetFcpPersistentBinding(HBA_HANDLE handle, HBA_FCPBINDING *binding);
/* The mappings of one adapter port, named by its port WWN; a WWN of no port
 * of the adapter gives HBA_STATUS_ERROR_ILLEGAL_WWN (5). */
HBA_STATUS KORVAN_GetFcpTargetMappingV2(HBA_HANDLE handle, HBA_WWN hbaPortWWN, HBA_FCPTARGETMAPPINGV2 *mapping);

#ifdef __cplusplus
}
#endif

#endif

/* The adapter access library libpqd.so.4: every operation on the maker's
 * adapters. Adapters are named by index, 0 to the count InitDiagEnv returned
 * minus 1. HBA-type operations return HBA_STATUS values; the others return 0
 * for success and anything else for failure. */
#ifndef PQD_PQD_H
#define PQD_PQD_H

#include <stdint.h>
#include "korvan/hba.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PQD_MAX_ADAPTERS 256
#define PQD_DRIVER_VERSION_SIZE 48

/* One adapter as InitDiagEnv reports it: thirteen 32-bit words, then the
 * driver version text. */
typedef struct AdapterInfo {
    uint32_t reserved0[7];
    uint32_t pciIdWord;      /* word 7: PCI device ID in the upper 16 bits */
    uint32_t pciBus;         /* word 8 */
    uint32_t pciDevFn;       /* word 9: device bits 7..3, function bits 2..0 */
    uint32_t driverInstance; /* word 10: low 8 bits number the driver instance */
    uint32_t reserved11[2];
    char driverVersion[PQD_DRIVER_VERSION_SIZE]; /* "8.0.16", NUL-terminated */
} AdapterInfo;

/* The locator the library leaves at the start of an OSDeviceName field. */
typedef struct ScsiDeviceAddress {
    char driverName[32]; /* directory of the driver under /proc/scsi */
    uint32_t instance;   /* the adapter among the driver's adapters */
    uint32_t target;     /* SCSI target id, 0xFFFFFFFF for none */
    uint32_t lun;        /* LUN, 0xFFFFFFFF for none */
    uint32_t hostNo;     /* SCSI host number of the adapter */
} ScsiDeviceAddress;

#define PQD_EVENT_RECORD_SIZE 168
#define PQD_EVENT_KIND_OFFSET 21
#define PQD_EVENT_WWN_OFFSET 152

/* Called on the library's delivery thread with the adapter index and an
 * event record of PQD_EVENT_RECORD_SIZE bytes. */
typedef void (*PQD_EventCallback)(uint32_t adapter, void *event);

/* Fills up to PQD_MAX_ADAPTERS records; returns the adapter count. */
uint32_t InitDiagEnv(AdapterInfo *adapters);
void FreeDiagEnv(void);
HBA_STATUS RefreshInformation(uint32_t adapter);

HBA_STATUS GetAdapterAttributes(uint32_t adapter, HBA_ADAPTERATTRIBUTES *attributes);
HBA_STATUS GetAdapterPortAttributes(uint32_t adapter, uint32_t port, HBA_PORTATTRIBUTES *attributes);
HBA_STATUS GetPortAttributesByWWN(uint32_t adapter, HBA_WWN *wwn, HBA_PORTATTRIBUTES *attributes);
HBA_STATUS GetPortAttributesByIndex(uint32_t adapter, uint32_t port, uint32_t discovered,
                                    HBA_PORTATTRIBUTES *attributes);
HBA_STATUS GetDiscoveredPortAttributes(uint32_t adapter, uint32_t port, uint32_t discovered,
                                       HBA_PORTATTRIBUTES *attributes);
HBA_STATUS GetPortStatistics(uint32_t adapter, uint32_t port, HBA_PORTSTATISTICS *statistics);
HBA_STATUS GetEventBuffer(uint32_t adapter, HBA_EVENTINFO *events, HBA_UINT32 *count);

HBA_STATUS GetFcpTargetMapping(uint32_t adapter, HBA_FCPTARGETMAPPING *mapping);
HBA_STATUS GetFcpPersistentBinding(uint32_t adapter, HBA_FCPBINDING *binding);
HBA_STATUS PQD_GetFcpTargetMappingV2(uint32_t adapter, HBA_WWN *portWWN, HBA_FCPTARGETMAPPINGV2 *mapping);

HBA_STATUS SetRNIDMgmtInfo(uint32_t adapter, HBA_MGMTINFO *info);
HBA_STATUS GetRNIDMgmtInfo(uint32_t adapter, HBA_MGMTINFO *info);
HBA_STATUS SendRNID(uint32_t adapter, HBA_WWN *wwn, HBA_WWNTYPE wwnType, void *response,
                    HBA_UINT32 *responseSize);
HBA_STATUS SendCTPassThru(uint32_t adapter, void *request, HBA_UINT32 requestSize, void *response,
                          HBA_UINT32 *responseSize);

HBA_STATUS SendScsiInquiry(uint32_t adapter, HBA_WWN *portWWN, HBA_UINT64 fcLUN, HBA_UINT8 evpd,
                           HBA_UINT32 pageCode, void *response, HBA_UINT32 *responseSize,
                           void *sense, HBA_UINT32 *senseSize);
HBA_STATUS SendReportLUNs(uint32_t adapter, HBA_WWN *portWWN, void *response, HBA_UINT32 *responseSize,
                          void *sense, HBA_UINT32 *senseSize);
HBA_STATUS SendReadCapacity(uint32_t adapter, HBA_WWN *portWWN, HBA_UINT64 fcLUN, void *response,
                            HBA_UINT32 *responseSize, void *sense, HBA_UINT32 *senseSize);
/* One FCP exchange: the 32-byte FCP_CMND out, data and FCP_RSP back. */
HBA_STATUS SendFcpCmd(uint32_t adapter, HBA_WWN *targetWWN, void *fcpCmnd, HBA_UINT32 fcpCmndSize,
                      void *data, HBA_UINT32 *dataSize, void *fcpRsp, HBA_UINT32 *fcpRspSize);

/* Sends the mailbox command held in the 480-byte record and returns the
 * response in it; 0 when the command completed. */
uint32_t IssueMbox(uint32_t adapter, void *mailbox, uint32_t sendSize, uint32_t returnSize);
uint32_t ReadMem(uint32_t adapter, void *buffer, uint32_t offset, uint32_t size);
uint32_t WriteMem(uint32_t adapter, const void *buffer, uint32_t offset, uint32_t size);
uint32_t ReadCtlReg(uint32_t adapter, uint32_t *value, uint32_t reg);
uint32_t WriteCtlReg(uint32_t adapter, uint32_t *value, uint32_t reg);
/* 2 before a sequence that restarts or rewrites the adapter, 1 after. */
void SetBrdEnv(uint32_t adapter, uint32_t value);

/* Returns a registration id, 0 on failure. */
uint32_t PQD_RegisterForEvent(uint32_t adapter, uint32_t kind, uint32_t flags, uint32_t recordSize,
                              PQD_EventCallback callback, void *context);
/* Returns once no delivery to the registration runs or can start. */
void PQD_unRegisterForEvent(uint32_t adapter, uint32_t id);

#ifdef __cplusplus
}
#endif

#endif

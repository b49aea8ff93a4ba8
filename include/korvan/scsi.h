/* Fabric and SCSI commands: CT pass-through, RNID management information
 * and RNID, the link services RLS and RPS, and the SCSI commands INQUIRY,
 * REPORT LUNS and READ CAPACITY of both API versions. Every entry point that
 * takes a handle returns HBA_STATUS_ERROR_ILLEGAL_INDEX (6) for a bad one. */
#ifndef KORVAN_SCSI_H
#define KORVAN_SCSI_H

#include <stdint.h>
#include "korvan/hba.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sizes of the FCP information units the version 2 commands exchange. */
#define KORVAN_FCP_CMND_SIZE 32
#define KORVAN_FCP_RSP_SIZE 160
/* Most sense bytes a version 2 command returns (FCP_RSP byte 32 on). */
#define KORVAN_MAX_SENSE_SIZE 128
/* Largest response a version 1 INQUIRY accepts. */
#define KORVAN_MAX_INQUIRY_V1_SIZE 255

/* Sends the caller's CT request unchanged and returns the adapter access
 * library's status; the response length it reports is not passed on. */
HBA_STATUS KORVAN_SendCTPassThru(HBA_HANDLE handle, void *request, HBA_UINT32 requestSize, void *response,
                                 HBA_UINT32 responseSize);
/* Sets, reads the adapter's RNID management information. */
HBA_STATUS KORVAN_SetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO *info);
HBA_STATUS KORVAN_GetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO *info);
/* Sends RNID to the node or port `wwn` names (by `wwnType`); *responseSize
 * gives the room and receives the length of the answer. */
HBA_STATUS KORVAN_SendRNID(HBA_HANDLE handle, HBA_WWN wwn, HBA_WWNTYPE wwnType, void *response,
                           HBA_UINT32 *responseSize);
/* Not carried out: HBA_STATUS_ERROR_NOT_SUPPORTED (2) for a valid handle;
 * no buffer is touched. */
HBA_STATUS KORVAN_SendRLS(HBA_HANDLE handle, HBA_WWN localPortWWN, HBA_WWN destPortWWN, void *response,
                          HBA_UINT32 *responseSize);
HBA_STATUS KORVAN_SendRPS(HBA_HANDLE handle, HBA_WWN localPortWWN, HBA_WWN agentWWN, HBA_UINT32 agentDomain,
                          HBA_WWN objectWWN, HBA_UINT32 objectPort, void *response, HBA_UINT32 *responseSize);

/* Version 1: the adapter access library builds the command. The buffers are
 * zero-filled first; returned sense makes HBA_STATUS_SCSI_CHECK_CONDITION
 * (9). INQUIRY refuses a response size above 255 with HBA_STATUS_ERROR_ARG
 * (4), as does every command a missing buffer of nonzero size. */
HBA_STATUS KORVAN_SendScsiInquiry(HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT64 fcLUN, HBA_UINT8 evpd,
                                  HBA_UINT32 pageCode, void *response, HBA_UINT32 responseSize, void *sense,
                                  HBA_UINT32 senseSize);
HBA_STATUS KORVAN_SendReportLUNs(HBA_HANDLE handle, HBA_WWN portWWN, void *response, HBA_UINT32 responseSize,
                                 void *sense, HBA_UINT32 senseSize);
HBA_STATUS KORVAN_SendReadCapacity(HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT64 fcLUN, void *response,
                                   HBA_UINT32 responseSize, void *sense, HBA_UINT32 senseSize);
/* The same commands by adapter index, sizes in and out by address; each
 * returns the adapter access library's status. */
HBA_STATUS qsxSendScsiInquiry(uint32_t adapter, HBA_WWN portWWN, HBA_UINT64 fcLUN, HBA_UINT8 evpd,
                              HBA_UINT32 pageCode, void *response, HBA_UINT32 *responseSize, void *sense,
                              HBA_UINT32 *senseSize);
HBA_STATUS qsxSendReportLUNs(uint32_t adapter, HBA_WWN portWWN, void *response, HBA_UINT32 *responseSize,
                             void *sense, HBA_UINT32 *senseSize);
HBA_STATUS qsxSendReadCapacity(uint32_t adapter, HBA_WWN portWWN, HBA_UINT64 fcLUN, void *response,
                               HBA_UINT32 *responseSize, void *sense, HBA_UINT32 *senseSize);

/* Version 2: sent through the adapter's local port `localPortWWN` (else
 * HBA_STATUS_ERROR_ILLEGAL_WWN, 5, and nothing is sent) as an FCP_CMND this
 * library builds. The LUN is the HBA API's 64-bit FCP LUN, FCP_LUN byte 0 as
 * its most significant byte, as the target mappings report it. On return
 * *responseSize holds the data length, *scsiStatus the SCSI status and
 * *senseSize the sense bytes copied (at most 128). Missing addresses give 4
 * before the handle is looked at; a failed exchange gives HBA_STATUS_ERROR
 * (1), CHECK CONDITION gives 9, any other SCSI status leaves the result. */
HBA_STATUS KORVAN_ScsiInquiryV2(HBA_HANDLE handle, HBA_WWN localPortWWN, HBA_WWN targetPortWWN, HBA_UINT64 fcLUN,
                                HBA_UINT8 cdb1, HBA_UINT8 cdb2, void *response, HBA_UINT32 *responseSize,
                                HBA_UINT8 *scsiStatus, void *sense, HBA_UINT32 *senseSize);
HBA_STATUS KORVAN_ScsiReportLunsV2(HBA_HANDLE handle, HBA_WWN localPortWWN, HBA_WWN targetPortWWN, void *response,
                                   HBA_UINT32 *responseSize, HBA_UINT8 *scsiStatus, void *sense,
                                   HBA_UINT32 *senseSize);
HBA_STATUS KORVAN_ScsiReadCapacityV2(HBA_HANDLE handle, HBA_WWN localPortWWN, HBA_WWN targetPortWWN,
                                     HBA_UINT64 fcLUN, void *response, HBA_UINT32 *responseSize,
                                     HBA_UINT8 *scsiStatus, void *sense, HBA_UINT32 *senseSize);

/* READ CAPACITY(16) (SERVICE ACTION IN(16), service action 0x10) as the
 * version 2 commands send theirs, the allocation length the response size
 * (32 bytes hold the whole answer: last LBA in 8 bytes, block length in 4,
 * ...). In no entry-point table: for tools that must tell the size of a
 * unit whose READ CAPACITY(10) answer saturates at last LBA 0xFFFFFFFF. */
HBA_STATUS KORVAN_ScsiReadCapacity16V2(HBA_HANDLE handle, HBA_WWN localPortWWN, HBA_WWN targetPortWWN,
                                       HBA_UINT64 fcLUN, void *response, HBA_UINT32 *responseSize,
                                       HBA_UINT8 *scsiStatus, void *sense, HBA_UINT32 *senseSize);

#ifdef __cplusplus
}
#endif

#endif

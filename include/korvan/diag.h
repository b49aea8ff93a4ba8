/* Adapter diagnostics: mailbox commands, adapter identification and board
 * control. Every operation takes the adapter index (position in `adapters`,
 * 0 to AdapterNum - 1) and works on the adapter through the adapter access
 * library; buffers belong to the caller. */
#ifndef KORVAN_DIAG_H
#define KORVAN_DIAG_H

#include <stdint.h>
#include "korvan/frame.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of the diagnostic and firmware families. The upper half
 * names the failure; 0 is success. */
#define KORVAN_DIAG_OK 0x00000000u
#define KORVAN_ERR_MAILBOX 0xFFFF0000u          /* IssueMbox failed; see gErrorData */
#define KORVAN_ERR_MAILBOX_NOT_SENT 0xFFFF0001u /* command refused before sending: bad argument */
#define KORVAN_ERR_READ_REGISTER 0xFFFE0000u
#define KORVAN_ERR_WRITE_REGISTER 0xFFFD0000u
#define KORVAN_ERR_READ_MEMORY 0xFFFC0000u
#define KORVAN_ERR_WRITE_MEMORY 0xFFFB0000u
#define KORVAN_ERR_OPEN_FILE 0xFFFA0000u
#define KORVAN_ERR_IMAGE_FILE 0xFFF90000u      /* OR 0 to 5 */
#define KORVAN_ERR_CHECKSUM 0xFFF80000u
#define KORVAN_ERR_IMAGE_MISMATCH 0xFFF70000u  /* OR 0 to 2 */
#define KORVAN_ERR_ERASE_REFUSED 0xFFF60000u
#define KORVAN_ERR_SELF_TEST 0xFFF40000u       /* OR the self-test code */
#define KORVAN_ERR_CONFIG_REGION 0xFFF30000u   /* OR the region */
#define KORVAN_FAMILY_UNKNOWN 0xFFF20000u
#define KORVAN_ERR_NO_WAKEUP_SLOT 0xFFF10000u
#define KORVAN_ERR_KIND_MASK 0xFFFF0000u

/* The mailbox record: 32-bit big-endian words, word n at bytes 4n..4n+3. */
#define KORVAN_MAILBOX_SIZE 480
#define KORVAN_MAILBOX_WORD_SIZE 4
#define KORVAN_MAILBOX_STATUS_OFFSET 0 /* 16-bit status, written by the adapter */
#define KORVAN_MAILBOX_CODE_OFFSET 2   /* command code */
#define KORVAN_MAILBOX_FLAGS_OFFSET 3  /* flags byte */
#define KORVAN_MAILBOX_DATA_OFFSET 20  /* parameter word 5 on: the data area */
#define KORVAN_MAILBOX_DATA_SIZE (KORVAN_MAILBOX_SIZE - KORVAN_MAILBOX_DATA_OFFSET)
#define KORVAN_MAILBOX_WORD_OFFSET(n) ((n) * KORVAN_MAILBOX_WORD_SIZE)

typedef struct MailboxCommand {
    uint8_t bytes[KORVAN_MAILBOX_SIZE];
} MailboxCommand;

/* Command codes. */
#define KORVAN_MBX_FLASH_WRITE 0x01u  /* absolute flash erase and program */
#define KORVAN_MBX_READ_NV 0x02u      /* ReadNvparms, ReadNvramParams */
#define KORVAN_MBX_INIT_LINK 0x05u
#define KORVAN_MBX_DOWN_LINK 0x06u
#define KORVAN_MBX_CONFIG_LINK 0x07u
#define KORVAN_MBX_PART_SLIM 0x08u
#define KORVAN_MBX_CONFIG_RING 0x09u
#define KORVAN_MBX_RESET_RING 0x0Au
#define KORVAN_MBX_READ_CONFIG 0x0Bu
#define KORVAN_MBX_READ_RCONFIG 0x0Cu
#define KORVAN_MBX_READ_STATUS 0x0Eu
#define KORVAN_MBX_READ_XRI 0x10u
#define KORVAN_MBX_READ_REV 0x11u
#define KORVAN_MBX_READ_LINK_STATUS 0x12u
#define KORVAN_MBX_DUMP 0x17u         /* DumpMemory, DumpConfigurationData */
#define KORVAN_MBX_RESTART 0x1Au
#define KORVAN_MBX_UPDATE_CONFIG 0x1Bu /* UpdateConfig, InitializeRegion, CleanupRegionConfig, wakeup writes */
#define KORVAN_MBX_LOAD_IMAGE 0x1Cu   /* relative image download */
#define KORVAN_MBX_DELETE_ENTRY 0x1Du
#define KORVAN_MBX_ULA 0x98u          /* ReadUla, WriteUla */

/* Fields within the parameter words (bit 0 = least significant). */
#define KORVAN_MBX_DUMP_FLAG 0x02u             /* flags byte of the memory dump */
#define KORVAN_MBX_SELECTOR_MASK 0x0000000Fu   /* word 1: region selector of 0x17, 0x1B */
#define KORVAN_MBX_SELECT_MEMORY 1u            /* 0x17: adapter memory */
#define KORVAN_MBX_SELECT_CONFIG 2u            /* 0x17: configuration region; 0x1B: write an entry */
#define KORVAN_MBX_SELECT_INIT_REGION 1u       /* 0x1B */
#define KORVAN_MBX_SELECT_CLEANUP 3u           /* 0x1B */
#define KORVAN_MBX_LENGTH_SHIFT 16             /* word 2 bits 16-31: length field */
#define KORVAN_MBX_REGION_MASK 0x0000FFFFu     /* word 2 bits 0-15: region identifier */
#define KORVAN_MBX_REQUEST_FLAG 0x80000000u    /* word 1: ReadRev request, ReadStatus clear */
#define KORVAN_MBX_RESTART_FIRST 0x00000001u   /* word 1 of 0x1A */
#define KORVAN_MBX_RESTART_SECOND 0x00000002u
#define KORVAN_MBX_LOAD_LAST 0x00000001u       /* word 1 of 0x01 and 0x1C */
#define KORVAN_MBX_LOAD_ALWAYS 0x0000000Au     /* bits 1 and 3, always set */
#define KORVAN_MBX_LOAD_ERASE 0x00000010u
#define KORVAN_MBX_DELETE_FLASH 0x00000001u    /* word 1 bits 0-1 of 0x1D */
#define KORVAN_MBX_DELETE_SELECTOR_MASK 0x00000003u
/* Word 1 of every ULA command, reading and writing alike. */
#define KORVAN_ULA_QUALIFIER 0x00000001u

/* Limits of the record: dumped words from offset 20 with (count + 9) * 4
 * response bytes, the data that 132 response bytes carry, an entry. */
#define KORVAN_MAX_DUMP_WORDS 111u
#define KORVAN_CONFIG_DUMP_RESPONSE 132u
#define KORVAN_CONFIG_DUMP_DATA (KORVAN_CONFIG_DUMP_RESPONSE - KORVAN_MAILBOX_DATA_OFFSET)
#define KORVAN_MAX_CONFIG_ENTRY KORVAN_MAILBOX_DATA_SIZE

/* An image identifier: its program id word and its second word. */
typedef struct ImageId {
    uint32_t programId;
    uint32_t secondWord;
} ImageId;

/* Adapter memory locations (byte offsets that ReadMem and WriteMem reach). */
#define KORVAN_MEM_MAILBOX 0x000u
#define KORVAN_MEM_POST_STATUS 0x0A4u
#define KORVAN_MEM_POST_STATUS_SIZE 8u
#define KORVAN_MEM_STAGING 0x100u
#define KORVAN_MEM_MAX_SRAM_SIZE 0x788u
#define KORVAN_MEM_RAM_LOAD_LIST 0x794u
#define KORVAN_MEM_FLASH_LOAD_LIST 0x79Cu

/* Control registers, by byte offset. */
#define KORVAN_REG_HOST_ATTENTION 0u
#define KORVAN_REG_HOST_STATUS 8u
#define KORVAN_REG_HOST_CONTROL 12u
#define KORVAN_REG_INTERRUPT_MASK 20u
#define KORVAN_STATUS_READY_BIT 0x00400000u   /* bit 22 of the status register */
#define KORVAN_STATUS_RUNNING_BIT 0x00800000u /* bit 23 */
#define KORVAN_CONTROL_RESTART_BIT 0x08000000u /* bit 27 of the control register */

/* Board environment values of SetBrdEnv. */
#define KORVAN_BOARD_NORMAL 1u
#define KORVAN_BOARD_SERVICE 2u

/* Adapter states of GetAdapterState. */
#define KORVAN_STATE_NOT_READY 1u /* bit 22 did not appear */
#define KORVAN_STATE_RUNNING 2u   /* bits 22 and 23 appeared */
#define KORVAN_STATE_STALLED 3u   /* bit 22 appeared, bit 23 did not */

/* Adapter family codes. */
#define KORVAN_FAMILY_F300 0xF300u
#define KORVAN_FAMILY_F085 0xF085u
#define KORVAN_FAMILY_F095 0xF095u
#define KORVAN_FAMILY_F900 0xF900u
#define KORVAN_FAMILY_F700 0xF700u
#define KORVAN_FAMILY_F800 0xF800u
#define KORVAN_FAMILY_F802 0xF802u
#define KORVAN_FAMILY_F098 0xF098u
#define KORVAN_FAMILY_1AE5 0x1AE5u
#define KORVAN_FAMILY_F980 0xF980u
#define KORVAN_FAMILY_FA00 0xFA00u
#define KORVAN_FAMILY_F0A5 0xF0A5u

/* Bytes of the flash IEEE address that ReadFlashIEEEAddress can return. */
#define KORVAN_IEEE_ADDRESS_SIZE 8u

/* ---- Mailbox commands. Each returns 0, or KORVAN_ERR_MAILBOX with the
 * command code and status in gErrorData and the output untouched, or
 * KORVAN_ERR_MAILBOX_NOT_SENT for an argument that the record cannot carry
 * (nothing sent, gErrorData untouched). ---- */

/* Reads the adapter's NV parameters; out receives response bytes 4-7. */
uint64_t ReadNvparms(uint32_t adapter, void *out);
/* Reads the NV parameters into the caller's 480-byte record, left there. */
uint64_t ReadNvramParams(uint32_t adapter, MailboxCommand *mailbox);
/* Link and ring commands; `parameters` is accepted and not used. */
uint64_t InitLink(uint32_t adapter, void *parameters);
uint64_t DownLink(uint32_t adapter, void *parameters);
uint64_t ConfigLink(uint32_t adapter, void *parameters);
uint64_t ConfigRing(uint32_t adapter, void *parameters);
uint64_t ResetRing(uint32_t adapter, void *parameters);
/* Memory partition record; out: 40 bytes. */
uint64_t PartSlim(uint32_t adapter, void *out);
/* Configuration record; out: 88 bytes. */
uint64_t ReadConfig(uint32_t adapter, void *out);
/* Ring configuration record; out: 48 bytes. */
uint64_t ReadRconfig(uint32_t adapter, void *out);
/* Status counters; out: 88 bytes; the lowest bit of `clear` resets them. */
uint64_t ReadStatus(uint32_t adapter, void *out, uint32_t clear);
/* Exchange resources record; out: 40 bytes. */
uint64_t ReadXri(uint32_t adapter, void *out);
/* Revision data into the caller's 480-byte record, left there. */
uint64_t ReadRev(uint32_t adapter, MailboxCommand *mailbox);
/* Link error counters; out: 80 bytes. */
uint64_t ReadLinkStatus(uint32_t adapter, void *out);
/* Copies `count` 32-bit words (at most KORVAN_MAX_DUMP_WORDS) of adapter
 * memory from `address` rounded down to a multiple of 4 into out. */
uint64_t DumpMemory(uint32_t adapter, void *out, uint32_t address, uint32_t count);
/* Reads `words` words of configuration region `region` from byte `offset`.
 * Copies the byte count the adapter returns, bounded by words * 4 (the
 * caller's buffer) and by the response, and stores the count copied. */
uint64_t DumpConfigurationData(uint32_t adapter, void *out, uint32_t region, uint32_t words, uint16_t offset,
                               uint32_t *count);
/* Restarts the adapter firmware, in board environment 2; nonzero flags set
 * the two restart bits. Leaves the board environment at 1. */
uint64_t Restart(uint32_t adapter, uint32_t first, uint32_t second);
/* Writes one entry of `entryLength` bytes (at most KORVAN_MAX_CONFIG_ENTRY)
 * to configuration region `region`; word 4 carries `byteCount`. */
uint64_t UpdateConfig(uint32_t adapter, const void *entry, uint16_t region, uint16_t entryLength,
                      uint32_t byteCount);
/* Initialises configuration region `region` with length `length`. */
uint64_t InitializeRegion(uint32_t adapter, uint16_t region, uint16_t length);
/* Ends a sequence of configuration region writes. */
uint64_t CleanupRegionConfig(uint32_t adapter);
/* Removes the image from the adapter's flash load list. */
uint64_t DeleteLoadEntry(uint32_t adapter, ImageId image);
/* Reads the two ULA address words. */
uint64_t ReadUla(uint32_t adapter, uint32_t address[2]);
/* Writes the two ULA address words, in board environment 2; leaves it at 1. */
uint64_t WriteUla(uint32_t adapter, const uint32_t address[2]);

/* ---- Adapter identification. ---- */

/* Family code from the identification word or the JEDEC identifier, or
 * KORVAN_FAMILY_UNKNOWN. */
uint32_t AdapterFamily(uint32_t adapter);
/* JEDEC identifier from the revision data; 0 when they cannot be read. */
uint16_t ReadJedecID(uint32_t adapter);
/* The words at adapter memory 0x788 (maximum SRAM size) and 0x78C; 0 or the
 * DumpMemory failure code, outputs untouched on failure. */
uint64_t GetMaxSramSize(uint32_t adapter, uint32_t *first, uint32_t *second);
/* Configuration region 16 into out (KORVAN_IEEE_ADDRESS_SIZE bytes); 0 or
 * the DumpConfigurationData failure code. */
uint64_t ReadFlashIEEEAddress(uint32_t adapter, void *out);
/* 1 when the adapter is one channel of a dual-channel board, judged against
 * the first `adapterCount` adapters; else 0. */
int IsVeskDC(uint32_t adapter, uint32_t adapterCount);

/* ---- Board control. ---- */

/* Board environment 2, then restarts the firmware through the control
 * register; 0 or KORVAN_ERR_WRITE_REGISTER. Leaves the environment at 2. */
uint64_t InitializeLantern(uint32_t adapter);
/* Clears interrupts and masks them; 0 or KORVAN_ERR_WRITE_REGISTER; the
 * board environment is 1 afterwards. */
uint64_t SetPolledMode(uint32_t adapter);
/* Waits (bounded) for the readiness bits; a KORVAN_STATE_* value, or
 * KORVAN_ERR_READ_REGISTER, or a failure code of CheckPostStatus. */
uint64_t GetAdapterState(uint32_t adapter);
/* The power-on self-test result: 0, KORVAN_ERR_READ_MEMORY, or
 * KORVAN_ERR_SELF_TEST OR the code. */
uint64_t CheckPostStatus(uint32_t adapter);
/* Leaves a restart command in the mailbox and restarts the firmware; 0,
 * KORVAN_ERR_WRITE_MEMORY or the InitializeLantern failure. Leaves the
 * board environment at 2. */
uint64_t AutomaticRestart(uint32_t adapter, uint32_t first, uint32_t second);

#ifdef __cplusplus
}
#endif

#endif

/* Program images: the flash and RAM load lists of an adapter and the
 * descriptions and names of their programs; image files (relative images and
 * absolute AIF images) with their two checksums; the wakeup parameters that
 * name the images an adapter runs, and the boot BIOS report. Operations that
 * talk to an adapter take its index (position in `adapters`); buffers belong
 * to the caller. Image files are read as 32-bit little-endian words placed
 * into host words under gHostEndian: 0 (big-endian host) reverses the four
 * bytes of each word, any other value keeps them in file order. */
#ifndef KORVAN_FIRMWARE_H
#define KORVAN_FIRMWARE_H

#include <stdint.h>
#include <stdio.h>
#include "korvan/diag.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The image file failures (KORVAN_ERR_IMAGE_FILE) and the reasons an image
 * does not suit an adapter (KORVAN_ERR_IMAGE_MISMATCH), one by one. */
#define KORVAN_ERR_IMAGE_SHORT_READ (KORVAN_ERR_IMAGE_FILE | 0u) /* fewer words than asked for */
#define KORVAN_ERR_IMAGE_READ (KORVAN_ERR_IMAGE_FILE | 1u)       /* a read or seek failed */
#define KORVAN_ERR_IMAGE_SHORTER (KORVAN_ERR_IMAGE_FILE | 2u)    /* the file ends too soon */
#define KORVAN_ERR_IMAGE_LONGER (KORVAN_ERR_IMAGE_FILE | 3u)     /* the file goes on too long */
#define KORVAN_ERR_IMAGE_BASE (KORVAN_ERR_IMAGE_FILE | 4u)       /* an image base of neither 0 nor 0x20000 */
#define KORVAN_ERR_IMAGE_NO_MEMORY (KORVAN_ERR_IMAGE_FILE | 5u)  /* no image buffer */
/* A relative image whose length word is not a whole number of 32-bit
 * words: its last bytes would have no checksum. */
#define KORVAN_ERR_IMAGE_NOT_WORDS (KORVAN_ERR_IMAGE_FILE | 6u)
#define KORVAN_ERR_IMAGE_PROGRAM_TYPE (KORVAN_ERR_IMAGE_MISMATCH | 0u)
#define KORVAN_ERR_IMAGE_FAMILY (KORVAN_ERR_IMAGE_MISMATCH | 1u) /* family or program id */
#define KORVAN_ERR_IMAGE_VERSION (KORVAN_ERR_IMAGE_MISMATCH | 2u)

/* ---- Program identifiers. ---- */

/* A program identifier word: type bits 31-24, id 23-16, major version
 * 15-12, minor 11-8, sub-version 7-6, release kind 5-4 (n, a, b, x),
 * release number 3-0. 0 and 0xFFFFFFFF name no program. */
typedef uint32_t ProgramId;

#define KORVAN_PROGRAM_NONE 0x00000000u
#define KORVAN_PROGRAM_ERASED 0xFFFFFFFFu
#define KORVAN_PROGRAM_TYPE_MASK 0xFF000000u
#define KORVAN_PROGRAM_TYPE(p) (((uint32_t)(p) >> 24) & 0xFFu)
#define KORVAN_PROGRAM_ID(p) (((uint32_t)(p) >> 16) & 0xFFu)
#define KORVAN_PROGRAM_MAJOR(p) (((uint32_t)(p) >> 12) & 0xFu)
#define KORVAN_PROGRAM_MINOR(p) (((uint32_t)(p) >> 8) & 0xFu)
#define KORVAN_PROGRAM_SUB(p) (((uint32_t)(p) >> 6) & 0x3u)
#define KORVAN_PROGRAM_RELEASE_KIND(p) (((uint32_t)(p) >> 4) & 0x3u)
#define KORVAN_PROGRAM_RELEASE_NUMBER(p) ((uint32_t)(p) & 0xFu)

/* Program types. */
#define KORVAN_TYPE_TEST 0u
#define KORVAN_TYPE_UTILITY 1u
#define KORVAN_TYPE_FUNCTIONAL_FIRMWARE 2u
#define KORVAN_TYPE_BOOT_BIOS 3u
#define KORVAN_TYPE_CONFIGURATION_DATA 4u
#define KORVAN_TYPE_SEQUENCER 5u
#define KORVAN_TYPE_HLI1_OVERLAY 6u
#define KORVAN_TYPE_HLI2_OVERLAY 7u
#define KORVAN_TYPE_GASKET 8u
#define KORVAN_TYPE_HARDWARE_IMAGE 9u

/* Room the texts need, terminating NUL included. */
#define KORVAN_TYPE_STRING_SIZE 21
#define KORVAN_VERSION_STRING_SIZE 10
#define KORVAN_DESCRIPTION_SIZE 24

/* ---- Load lists. ---- */

/* Anchor addresses in adapter memory and entry sizes in 32-bit words. */
#define KORVAN_FLASH_LIST_ANCHOR KORVAN_MEM_FLASH_LOAD_LIST
#define KORVAN_RAM_LIST_ANCHOR KORVAN_MEM_RAM_LOAD_LIST
#define KORVAN_FLASH_ENTRY_WORDS 6u
#define KORVAN_RAM_ENTRY_WORDS 9u
#define KORVAN_LOAD_LIST_CAPACITY 10

/* List kinds of GetProgramDescription. */
#define KORVAN_LIST_RAM 0u
#define KORVAN_LIST_FLASH 1u

/* Results of the list reads and steps besides 0 and failure codes. */
#define KORVAN_LIST_EMPTY 1u
#define KORVAN_LIST_END 2u

/* One entry of either load list, as the host keeps it. */
typedef struct LoadListEntry {
    uint32_t next;         /* adapter address of the next entry, or the anchor */
    uint32_t secondLink;   /* carried */
    uint32_t imageAddress; /* flash image (its header), or RAM program address */
    uint32_t fourthWord;   /* carried */
    ImageId imageId;
    char description[KORVAN_DESCRIPTION_SIZE]; /* NUL-terminated */
} LoadListEntry;

/* A snapshot of a load list: at most KORVAN_LOAD_LIST_CAPACITY entries.
 * When the adapter's list goes on past them, the last entry's `next` is not
 * the anchor. */
typedef struct LoadList {
    uint32_t reserved[2]; /* never touched */
    uint32_t count;
    LoadListEntry entries[KORVAN_LOAD_LIST_CAPACITY];
} LoadList;

/* Reads the flash load list with descriptions: 0, KORVAN_LIST_EMPTY (count
 * 0), or a DumpMemory failure code with the entries read so far. Stops after
 * KORVAN_LOAD_LIST_CAPACITY entries. */
uint64_t ReadFlashLoadList(uint32_t adapter, LoadList *list);
/* The same for the RAM load list. */
uint64_t ReadRamLoadList(uint32_t adapter, LoadList *list);
/* One step of a walk over the flash load list; *cursor starts at 0 and
 * holds the next entry's address afterwards. 0 (entry read), KORVAN_LIST_EMPTY,
 * KORVAN_LIST_END (nothing read), or a DumpMemory failure code. */
uint64_t GetNextFlashEntry(uint32_t adapter, LoadListEntry *entry, uint32_t *cursor);
/* The same for the RAM load list. */
uint64_t GetNextRamEntry(uint32_t adapter, LoadListEntry *entry, uint32_t *cursor);
/* Sends DeleteLoadEntry for every flash image of program type `type`, in
 * list order: 0 (also when none matched), a nonzero result of
 * ReadFlashLoadList, or the first failure of DeleteLoadEntry. */
uint64_t DeleteImageType(uint32_t adapter, uint8_t type);
/* Sets entry->description from the program's own text; kind
 * KORVAN_LIST_FLASH for a flash entry, anything else for a RAM entry. 0, or
 * a DumpMemory failure code with an empty description. */
uint64_t GetProgramDescription(uint32_t adapter, uint32_t kind, LoadListEntry *entry);
/* The program type's name into out (KORVAN_TYPE_STRING_SIZE bytes); 0. */
uint32_t GetProgramTypeString(ProgramId program, char *out);
/* The version text ("1.20a4") into out (KORVAN_VERSION_STRING_SIZE bytes); 0. */
uint32_t GetVersionString(ProgramId program, char *out);

/* ---- Image files. ---- */

/* The header of a relative image, as host words. */
typedef struct RelativeImageHeader {
    uint32_t words[12];
} RelativeImageHeader;

#define KORVAN_RELATIVE_HEADER_SIZE 48u
#define KORVAN_IMAGE_LENGTH_WORD 0      /* total length in bytes, header included */
#define KORVAN_IMAGE_PROGRAM_ID_WORD 1
#define KORVAN_IMAGE_SECOND_WORD 2
#define KORVAN_IMAGE_LINK_ADDRESS_WORD 7 /* where the program was linked */
#define KORVAN_IMAGE_CHECKED_FIRST 1     /* the header checksum covers words 1-11 */
#define KORVAN_IMAGE_CHECKED_LAST 11
#define KORVAN_IMAGE_CHAIN_END 0xFFFFFFFFu /* length word that ends an embedded chain */

/* The AIF header of an absolute image, as host words. */
typedef struct AifHeader {
    uint32_t words[32];
} AifHeader;

#define KORVAN_AIF_HEADER_SIZE 128u
#define KORVAN_AIF_MARK 0xE1A00000u /* word 0 of every absolute image */
#define KORVAN_AIF_MARK_WORD 0
#define KORVAN_AIF_RO_SIZE_WORD 5
#define KORVAN_AIF_RW_SIZE_WORD 6
#define KORVAN_AIF_BASE_WORD 10
#define KORVAN_AIF_FAMILY_OFFSET 624u  /* the word whose bits 23-16 select the family */
#define KORVAN_AIF_EMBEDDED_BASE 0x20000u /* image base, and data span, of embedded images */

/* The largest flash of any adapter, 64 MiB: no image is larger, so no
 * image file is read past it and the header and trailer an absolute image
 * adds to its data (the 260 bytes of checksum kind 1). A file checksum
 * asked over more words fails with KORVAN_ERR_IMAGE_NO_MEMORY. */
#define KORVAN_FLASH_MAX_SIZE 0x04000000u
#define KORVAN_IMAGE_FILE_MAX_SIZE (KORVAN_FLASH_MAX_SIZE + 260u)

/* Results of GetImageType and GetFileChecksumType. */
#define KORVAN_IMAGE_ABSOLUTE 1u
#define KORVAN_IMAGE_RELATIVE 2u
#define KORVAN_CHECKSUM_ENFORCED 1u /* file name not ending the first '.' in "aif" */
#define KORVAN_CHECKSUM_AIF 2u      /* "name.aif" or "name.AIF" */

/* 1 for an absolute image (word 0 is KORVAN_AIF_MARK), 2 for any other
 * file, KORVAN_ERR_IMAGE_READ when a read or seek fails. The stream
 * position is restored on success. */
uint32_t GetImageType(FILE *file);
/* The checksum kind by file name: 2 when the whole text after the first '.'
 * is "aif" or "AIF", else 1. */
uint32_t GetFileChecksumType(const char *name);
/* The adapter family the absolute image is for, from the word at offset 624
 * (the word itself for an unknown selector); KORVAN_ERR_IMAGE_READ when
 * the seek fails, KORVAN_ERR_IMAGE_SHORTER when the file ends before the
 * word. Leaves the stream after the word. */
uint32_t GetAbsImageType(FILE *file);
/* The checksum of the words first ... last (last included); 0 is valid. */
uint32_t ValidateChecksum(const uint32_t *first, const uint32_t *last);
/* Reads lastIndex + 1 words from offset 0 into a new filebuf (malloc) and
 * checks their checksum: 0 with filebuf kept; KORVAN_ERR_CHECKSUM with
 * filebuf released only when `release` is nonzero; KORVAN_ERR_IMAGE_SHORT_READ
 * (short file) or KORVAN_ERR_IMAGE_NO_MEMORY (no memory, or more words than
 * KORVAN_IMAGE_FILE_MAX_SIZE holds) with filebuf released. A released
 * filebuf is set to NULL. */
uint32_t ValidateFileChecksum(FILE *file, uint32_t lastIndex, int release);

/* ---- Wakeup parameters and boot BIOS. ---- */

/* Configuration region 4: the images an adapter wakes up with, in host
 * words as the configuration dump delivers them. */
typedef struct WakeupParms {
    ImageId functionalFirmware; /* program type 2 */
    uint32_t word2;             /* kept as read */
    ImageId bootBios;           /* program type 3; zero when disabled */
    ImageId hli1Overlay;        /* program type 6 */
    ImageId hli2Overlay;        /* program type 7 */
    uint32_t words9to14[6];     /* kept as read */
} WakeupParms;

#define KORVAN_WAKEUP_REGION 4u
#define KORVAN_WAKEUP_SIZE 60u
#define KORVAN_WAKEUP_WORDS 15u

/* One boot BIOS image of the flash load list and whether it is named in
 * the wakeup parameters. */
typedef struct BootBiosEntry {
    ImageId imageId;
    uint8_t enabled; /* 1 enabled, 0 not */
} BootBiosEntry;

typedef struct BootBiosReport {
    uint32_t enabledCount;
    uint32_t disabledCount;
    BootBiosEntry entries[KORVAN_LOAD_LIST_CAPACITY];
} BootBiosReport;

/* Results of IsBootBiosEnabled. */
#define KORVAN_BOOT_BIOS_DISABLED 0
#define KORVAN_BOOT_BIOS_ENABLED 1
#define KORVAN_BOOT_BIOS_NONE 2 /* no boot BIOS, empty or unreadable list, unreadable wakeup record */

/* Reads region 4 into out (a whole record; bytes the adapter did not return
 * are zero): 0, or the DumpConfigurationData failure code, out untouched. */
uint32_t ReadWakeupParms(uint32_t adapter, WakeupParms *out);
/* Reads the AIF header at the stream's position into header and builds a
 * record from the embedded images of the file (the last image of each
 * wakeup type wins, every other word zero). 1 with out written, 0 when no
 * image of type 2, 3, 6 or 7 was found (out untouched), or
 * KORVAN_ERR_IMAGE_READ when the header cannot be read. The adapter
 * index is not used. */
uint32_t BuildWakeupParms(uint32_t adapter, FILE *file, AifHeader *header, WakeupParms *out);
/* 1 when the image's program id word is the one in its type's slot, 0 when
 * not or when its type has no slot, or the ReadWakeupParms failure code. */
uint32_t IsWakeupImage(uint32_t adapter, ImageId image);
/* Names the image in its type's slot, keeping every other word as read: 0,
 * KORVAN_ERR_NO_WAKEUP_SLOT (nothing written), the ReadWakeupParms failure
 * code, or KORVAN_ERR_MAILBOX. */
uint32_t UpdateWakeupParms(uint32_t adapter, ImageId image);
/* Clears the boot BIOS slot: 0, the ReadWakeupParms failure code, or
 * KORVAN_ERR_MAILBOX. */
uint32_t DisableBootBios(uint32_t adapter);
/* Writes the whole record as given: 0 or KORVAN_ERR_MAILBOX. */
uint32_t UpdateAbsWakeupParms(uint32_t adapter, const WakeupParms *parms);
/* Fills the report with the boot BIOS images of the flash load list.
 * Returns KORVAN_BOOT_BIOS_ENABLED or _DISABLED for the last of them, or
 * KORVAN_BOOT_BIOS_NONE (report untouched when the list is empty or
 * unreadable). */
int32_t IsBootBiosEnabled(uint32_t adapter, BootBiosReport *report);

/* ---- Downloads and configuration regions. Only one download runs in a
 * process at a time (they share filebuf); each blocks its caller, and the
 * callbacks run on the caller's thread. ---- */

/* Told each step of a download as a text ("Loading Image"). */
typedef void (*StatusCallback)(const char *text);
/* Told the progress of the current step as a percentage, 0 to 100. */
typedef void (*ProgressCallback)(int32_t percent);

/* The mode of StartRelativeDownload that asks the adapter to make room for
 * the image before the blocks; any other mode sends the blocks only. */
#define KORVAN_DOWNLOAD_MODE_ERASE 2
/* The result of a relative download whose erase command the adapter
 * answered 241: no room while images of the same type are in its flash. */
#define KORVAN_ERASE_NO_ROOM 241u

/* Downloads the relative image of the open stream (at offset 0) into the
 * adapter's flash and names it in the wakeup parameters: checks the header
 * checksum, the image against the adapter family, the exact file length
 * and the file checksum before the adapter is touched; then restarts the
 * adapter (board environment 2), asks for room (mode 2), sends the image
 * in 128-byte blocks and sets the environment back to 1. 0,
 * KORVAN_ERASE_NO_ROOM (stream rewound), or a failure code. `reserved` is
 * not used. */
uint32_t StartRelativeDownload(uint32_t adapter, int32_t mode, int32_t reserved, FILE *file);
/* The same, telling the caller its steps and progress (either may be
 * NULL); refuses functional firmware id 0xD0 on family 0xF900. */
uint32_t StartRelativeDownloadWithFeedback(uint32_t adapter, int32_t mode, int32_t reserved, FILE *file,
                                           StatusCallback status, ProgressCallback progress);
/* Writes the absolute (AIF) image of the open stream (at offset 0) to the
 * flash from its image base (0 or 0x20000): checks length, base, family
 * and checksum (enforced for `checksumKind` 1) before the adapter is
 * touched, erases the 64 KB sectors, programs the image data in 128-byte
 * blocks, and writes the wakeup parameters its embedded images give. 0 or
 * a failure code; a failed wakeup write returns KORVAN_ERR_MAILBOX after
 * the flash has been programmed. */
uint32_t StartAbsDownload(uint32_t adapter, FILE *file, int32_t checksumKind);
/* The same, telling the caller its steps and progress (either may be NULL). */
uint32_t StartAbsDownloadWithFeedback(uint32_t adapter, FILE *file, int32_t checksumKind, StatusCallback status,
                                      ProgressCallback progress);
/* Updates the adapter from an image file, absolute or relative by its
 * first word. When the adapter has no room for a relative image, deletes
 * the flash images of its program type and tries once more. 0,
 * KORVAN_ERR_OPEN_FILE, KORVAN_ERR_IMAGE_READ (first words unreadable),
 * KORVAN_ERR_ERASE_REFUSED (no room twice), or the download's code. */
uint32_t UpdateLanternFirmware(uint32_t adapter, const char *fileName);
/* The same through the downloads with feedback (callbacks may be NULL). */
uint32_t UpdateLanternFirmwareWithFeedback(uint32_t adapter, const char *fileName, StatusCallback status,
                                           ProgressCallback progress);

/* Writes configuration region `region` (0-4: 60 bytes, 5-7: 68, 15: 12, 16:
 * 8) from the first bytes of a raw region file, in board environment 2. 0,
 * KORVAN_ERR_CONFIG_REGION | the region's low 16 bits (unknown region, file
 * not opened), KORVAN_ERR_OPEN_FILE, KORVAN_ERR_IMAGE_SHORTER (file
 * shorter than the region), KORVAN_ERR_IMAGE_READ, or KORVAN_ERR_MAILBOX. */
uint32_t LoadConfigImage(uint32_t adapter, const char *fileName, uint32_t region);

#ifdef __cplusplus
}
#endif

#endif

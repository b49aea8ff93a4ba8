/* Persistent binding configuration: the driver configuration file
 * /etc/ravn.conf of the older driver generation (major version 7 and below),
 * its binding tables and binding settings, and the binding operations on it.
 * Every operation answers HBA_STATUS_ERROR_NOT_SUPPORTED for newer drivers
 * without touching the file. Editing operations rewrite the file through its
 * symbolic link, links being followed inside the file root (KORVAN_ROOT) as
 * for a process whose root directory it is: the new text goes to a
 * temporary file beside the file at the end of the chain of links, with that
 * file's owner, extended attributes and mode, and is synced and renamed into
 * place; the previous text stays in that file's ".old" file (a second name
 * of it, or a copy where the file system has no hard links), and the file
 * holds a complete text at every moment. Concurrent editors are serialised
 * by an advisory lock on /etc/ravn.conf.lock. Where a regular file is
 * expected and something else stands (a FIFO, a device, a directory), the
 * operation fails without waiting on it. */
#ifndef KORVAN_BINDINGS_H
#define KORVAN_BINDINGS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include "korvan/hba.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Target ids the library writes or takes into account: 0 to 254. */
#define KORVAN_BINDING_TARGETS 255
/* Rows of one removal's match table. */
#define KORVAN_REMOVE_MATCH_ROWS 255
/* Room for one entry line that formatBinding writes, NUL included. */
#define KORVAN_BINDING_LINE_SIZE 128
/* Room for one RemoveMatch text, NUL included. */
#define KORVAN_MATCH_TEXT_SIZE 48

/* One binding entry of the configuration file as parsed. */
typedef struct CfgBinding {
    HBA_BIND_TYPE type; /* HBA_BIND_TO_WWNN, _WWPN or _D_ID: the table holding it */
    uint8_t wwn[8];     /* WWN tables: the first digit pair is byte 0 */
    uint32_t did;       /* D_ID table: 24-bit value, first pair most significant */
    int64_t instance;   /* the driver instance N of ravnN */
    uint32_t target;    /* the SCSI target id */
} CfgBinding;

/* Bindings of one table of the file for one adapter, by target id; an
 * all-zero slot is free. WWN tables use wwn, the D_ID table did. */
typedef union CfgTargetTable {
    HBA_WWN wwn[KORVAN_BINDING_TARGETS];
    HBA_UINT32 did[KORVAN_BINDING_TARGETS];
} CfgTargetTable;

/* One row of a removal's match table: a requested binding's entry text as
 * the file holds it, quotes included, and its index in the request. */
typedef struct RemoveMatch {
    char text[KORVAN_MATCH_TEXT_SIZE];
    uint32_t index;
} RemoveMatch;

/* The texts the library writes (without newline unless stated). */
extern const char pTagWWNN[];   /* head of a WWNN table with entries */
extern const char pTagWWPN[];   /* head of a WWPN table with entries */
extern const char pTagDID[];    /* head of a D_ID table with entries */
extern const char pNoTagWWNN[]; /* an empty WWNN table, a whole line */
extern const char pNoTagWWPN[]; /* an empty WWPN table, a whole line */
extern const char pNoTagDID[];  /* an empty D_ID table, a whole line */
extern const char pPBNull[];    /* closing line of a table with entries, newline included */

/* Line classes; each tests one NUL-terminated line. */
/* True when the first character that is no blank or tab is '#'. */
bool IsCommentLine(const char *line);
/* The binding type whose table the line starts (4 WWNN, 2 WWPN, 1 D_ID), or 0. */
uint32_t IsBindingStatement(const char *line);
/* True when the line holds a '0', a '}' and a ';': the end of a table. */
bool IsEndOfType(const char *line);
/* True when the line is no comment and holds ":ravn": a binding entry. */
bool IsValidAixBinding(const char *line);

/* Parses the quoted entry "<16 hex digits>:ravn<instance>t<target>" of a
 * line; 0 accepted (outputs set), 1 rejected. */
int ParseWWNBinding(const char *line, int64_t *instance, uint8_t wwn[8], uint32_t *target);
/* The same for "<6 hex digits>:ravn<instance>t<target>"; 0 or 1. */
int ParseDidBinding(const char *line, int64_t *instance, uint32_t *did, uint32_t *target);
/* The byte that two hexadecimal digits give, the first the high half. */
uint8_t byteValue(const char *digits);
/* Writes the entry line of `entry` for the adapter's driver instance into
 * `out` (size bytes, at least KORVAN_BINDING_LINE_SIZE to hold any line):
 * the prefix " {" when first is 1, else 29 blanks, the quoted entry, a comma
 * and a newline. An entry that does not fit leaves out empty. */
void formatBinding(uint32_t adapter, const HBA_FCPBINDINGENTRY2 *entry, char *out, size_t size, int first);
/* 0 when the eight bytes of a and b are equal, else 1. */
int wwnCmp(const uint8_t *a, const uint8_t *b);

/* Fills `table` with the adapter's bindings of the first table of `type`
 * (1, 2 or 4) in the file; 0 read (also when the file has no such table),
 * 1 when the file is missing, unreadable or empty. */
int getCfgBindings(uint32_t adapter, uint32_t type, CfgTargetTable *table);
/* Writes the entries of `binding` whose Status is 0 into the file's tables
 * for the adapter; 0 rewritten, 1 failed. */
int AddHBABindingsToCfg(uint32_t adapter, HBA_FCPBINDING2 *binding);
/* Fills `table` with a row for each entry of `type` in the request, in
 * order, at most KORVAN_REMOVE_MATCH_ROWS; returns the number of rows. */
uint32_t buildTableForRemoveBinding(uint32_t adapter, const HBA_FCPBINDING2 *binding, uint32_t type,
                                    RemoveMatch *table);
/* True when the line holds the text of a row; the Status of every row's
 * request entry whose text it holds becomes 0. */
bool findCfgBindingInTable(const char *line, HBA_FCPBINDING2 *binding, const RemoveMatch *table, uint32_t rows);

/* The operations by adapter index; the port WWN is accepted and not used. */
/* Stores the fixed binding capability 0x3007. */
HBA_STATUS GetBindingCapability(uint32_t adapter, HBA_WWN portWWN, HBA_BIND_CAPABILITY *flags);
/* The binding method and automapping that the file sets for the adapter. */
HBA_STATUS GetBindingSupport(uint32_t adapter, HBA_WWN portWWN, HBA_BIND_CAPABILITY *flags);
/* Writes the adapter's binding method and automapping (at most one method bit). */
HBA_STATUS SetBindingSupport(uint32_t adapter, HBA_WWN portWWN, HBA_BIND_CAPABILITY flags);
/* The adapter's bindings in file order; HBA_STATUS_ERROR_MORE_DATA when more
 * exist than entries provided (NumberOfEntries then gives the total). */
HBA_STATUS GetPersistentBindingV2(uint32_t adapter, HBA_WWN portWWN, HBA_FCPBINDING2 *binding);
/* Adds the requested bindings; each entry's Status says whether it was. */
HBA_STATUS SetPersistentBindingV2(uint32_t adapter, HBA_WWN portWWN, HBA_FCPBINDING2 *binding);
/* Removes the listed bindings; each entry's Status says whether it was found. */
HBA_STATUS RemovePersistentBinding(uint32_t adapter, HBA_WWN portWWN, HBA_FCPBINDING2 *binding);
/* Removes every binding of the adapter. */
HBA_STATUS RemoveAllPersistentBindings(uint32_t adapter, HBA_WWN portWWN);

/* The HBA API version 2 entry points: the handle is checked first
 * (HBA_STATUS_ERROR_ILLEGAL_INDEX), then the operation above runs. The
 * binding of the Set and Remove operations gets each entry's Status. */
HBA_STATUS KORVAN_GetBindingCapability(HBA_HANDLE handle, HBA_WWN portWWN, HBA_BIND_CAPABILITY *flags);
HBA_STATUS KORVAN_GetBindingSupport(HBA_HANDLE handle, HBA_WWN portWWN, HBA_BIND_CAPABILITY *flags);
HBA_STATUS KORVAN_SetBindingSupport(HBA_HANDLE handle, HBA_WWN portWWN, HBA_BIND_CAPABILITY flags);
HBA_STATUS KORVAN_GetPersistentBindingV2(HBA_HANDLE handle, HBA_WWN portWWN, HBA_FCPBINDING2 *binding);
HBA_STATUS KORVAN_SetPersistentBindingV2(HBA_HANDLE handle, HBA_WWN portWWN, const HBA_FCPBINDING2 *binding);
HBA_STATUS KORVAN_RemovePersistentBinding(HBA_HANDLE handle, HBA_WWN portWWN, const HBA_FCPBINDING2 *binding);
HBA_STATUS KORVAN_RemoveAllPersistentBindings(HBA_HANDLE handle, HBA_WWN portWWN);

#ifdef __cplusplus
}
#endif

#endif

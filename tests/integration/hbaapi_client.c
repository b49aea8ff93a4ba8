/* An application of the common HBA API library: lists the adapters it sees
 * through every vendor library that /etc/hba.conf names. Output lines:
 *   count N
 *   adapter I NAME
 *   attributes NAME STATUS MODEL
 *   port NAME STATUS SYMBOLIC-NAME          (port 0)
 *   discovered NAME STATUS SYMBOLIC-NAME    (port 0, discovered port 0)
 *   by-wwn NAME STATUS                      (port 0's WWN)
 *   statistics NAME STATUS                  (port 0)
 *   events NAME STATUS COUNT
 *   fc4-statistics NAME STATUS
 *   mapping NAME STATUS COUNT
 *   lun NAME OSDEVICE FCPLUN VENDOR PRODUCT REVISION BLOCKS BLOCKSIZE
 *   lunv2 NAME FCPLUN VENDOR PRODUCT REVISION BLOCKS BLOCKSIZE
 *   close NAME
 * With the argument "bindings", also a round of the binding operations on
 * each adapter (STATUS the call's, ENTRY an entry's Status):
 *   binding-capability NAME STATUS FLAGS
 *   bind NAME STATUS ENTRY
 *   bindings NAME STATUS COUNT
 *   unbind NAME STATUS ENTRY
 *   binding-support NAME STATUS FLAGS
 *   unbind-all NAME STATUS
 * Version 1 names each mapped LUN and reads its identity and capacity;
 * version 2 does the same through each port of the adapter. A command that
 * fails prints its status in place of what it reads ("status 9").
 */
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <hbaapi.h>

#define MAX_ENTRIES 32

static unsigned long long big(const unsigned char *b, int n) {
    unsigned long long v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | b[i];
    return v;
}

/* A text field of INQUIRY data as one word: trailing blanks dropped, inner
 * blanks made '_'. */
static void word(const unsigned char *field, int n, char *out) {
    memcpy(out, field, n);
    out[n] = 0;
    for (int i = n - 1; i >= 0 && out[i] == ' '; --i)
        out[i] = 0;
    for (char *p = out; *p; ++p)
        if (*p == ' ')
            *p = '_';
}

/* "VENDOR PRODUCT REVISION" of standard INQUIRY data. */
static void identity(const unsigned char *d, char *out, size_t size) {
    char vendor[9], product[17], revision[5];
    word(d + 8, 8, vendor);
    word(d + 16, 16, product);
    word(d + 32, 4, revision);
    snprintf(out, size, "%s %s %s", vendor, product, revision);
}

static void capacity(HBA_STATUS status, const unsigned char *d, char *out, size_t size) {
    if (status != HBA_STATUS_OK)
        snprintf(out, size, "status %u", (unsigned)status);
    else
        snprintf(out, size, "%llu %llu", big(d, 4) + 1, big(d + 4, 4));
}

static void version1Luns(HBA_HANDLE handle, const char *name) {
    static union {
        HBA_FCPTARGETMAPPING mapping;
        unsigned char room[sizeof(HBA_FCPTARGETMAPPING) + MAX_ENTRIES * sizeof(HBA_FCPSCSIENTRY)];
    } m;
    memset(&m, 0, sizeof m);
    m.mapping.NumberOfEntries = MAX_ENTRIES;
    HBA_STATUS status = HBA_GetFcpTargetMapping(handle, &m.mapping);
    printf("mapping %s %u %u\n", name, (unsigned)status, (unsigned)m.mapping.NumberOfEntries);
    if (status != HBA_STATUS_OK)
        return;
    for (HBA_UINT32 i = 0; i < m.mapping.NumberOfEntries; ++i) {
        const HBA_FCPSCSIENTRY *e = m.mapping.entry + i; /* past the declared single entry */
        unsigned char data[255], sense[96], cap[8];
        char who[64] = "-", size[48];
        memset(data, 0, sizeof data);
        if (HBA_SendScsiInquiry(handle, e->FcpId.PortWWN, e->FcpId.FcpLun, 0, 0, data, sizeof data, sense,
                                sizeof sense) == HBA_STATUS_OK)
            identity(data, who, sizeof who);
        capacity(HBA_SendReadCapacity(handle, e->FcpId.PortWWN, e->FcpId.FcpLun, cap, sizeof cap, sense, sizeof sense),
                 cap, size, sizeof size);
        printf("lun %s %s 0x%016llx %s %s\n", name, e->ScsiId.OSDeviceName[0] ? e->ScsiId.OSDeviceName : "-",
               (unsigned long long)e->FcpId.FcpLun, who, size);
    }
}

static void version2Luns(HBA_HANDLE handle, const char *name, HBA_UINT32 ports) {
    static union {
        HBA_FCPTARGETMAPPINGV2 mapping;
        unsigned char room[sizeof(HBA_FCPTARGETMAPPINGV2) + MAX_ENTRIES * sizeof(HBA_FCPSCSIENTRYV2)];
    } m;
    for (HBA_UINT32 p = 0; p < ports; ++p) {
        HBA_PORTATTRIBUTES port;
        memset(&port, 0, sizeof port);
        if (HBA_GetAdapterPortAttributes(handle, p, &port) != HBA_STATUS_OK)
            continue;
        memset(&m, 0, sizeof m);
        m.mapping.NumberOfEntries = MAX_ENTRIES;
        if (HBA_GetFcpTargetMappingV2(handle, port.PortWWN, &m.mapping) != HBA_STATUS_OK)
            continue;
        for (HBA_UINT32 i = 0; i < m.mapping.NumberOfEntries; ++i) {
            const HBA_FCPSCSIENTRYV2 *e = m.mapping.entry + i;
            unsigned char data[96], sense[96], cap[8];
            HBA_UINT32 dataSize = sizeof data, senseSize = sizeof sense, capSize = sizeof cap;
            HBA_UINT8 scsi = 0;
            char who[64] = "-", size[48];
            if (HBA_ScsiInquiryV2(handle, port.PortWWN, e->FcpId.PortWWN, e->FcpId.FcpLun, 0, 0, data, &dataSize,
                                  &scsi, sense, &senseSize) == HBA_STATUS_OK && dataSize >= 36)
                identity(data, who, sizeof who);
            senseSize = sizeof sense;
            capacity(HBA_ScsiReadCapacityV2(handle, port.PortWWN, e->FcpId.PortWWN, e->FcpId.FcpLun, cap, &capSize,
                                            &scsi, sense, &senseSize),
                     cap, size, sizeof size);
            printf("lunv2 %s 0x%016llx %s %s\n", name, (unsigned long long)e->FcpId.FcpLun, who, size);
        }
    }
}

/* The library exports it by this name; the header declares it as
 * HBA_SetBindingSupportFunc. */
HBA_API HBA_STATUS HBA_SetBindingSupport(HBA_HANDLE handle, HBA_WWN hbaPortWWN, HBA_BIND_CAPABILITY flags);

static void bindingRound(HBA_HANDLE handle, const char *name) {
    HBA_WWN port;
    HBA_BIND_CAPABILITY flags = 0;
    HBA_FCPBINDING2 one, read;
    HBA_STATUS status;
    static const HBA_UINT8 target[8] = {0x50, 0x06, 0x01, 0x61, 0x41, 0xe0, 0x00, 0x10};
    memset(&port, 0, sizeof port);
    status = HBA_GetBindingCapability(handle, port, &flags);
    printf("binding-capability %s %u %u\n", name, (unsigned)status, (unsigned)flags);
    memset(&one, 0, sizeof one);
    one.NumberOfEntries = 1;
    one.entry[0].type = HBA_BIND_TO_WWPN;
    one.entry[0].ScsiId.ScsiTargetNumber = 9;
    memcpy(one.entry[0].FcpId.PortWWN.wwn, target, sizeof target);
    status = HBA_SetPersistentBindingV2(handle, port, &one);
    printf("bind %s %u %u\n", name, (unsigned)status, (unsigned)one.entry[0].status);
    memset(&read, 0, sizeof read);
    read.NumberOfEntries = 1;
    status = HBA_GetPersistentBindingV2(handle, port, &read);
    printf("bindings %s %u %u\n", name, (unsigned)status, (unsigned)read.NumberOfEntries);
    status = HBA_RemovePersistentBinding(handle, port, &one);
    printf("unbind %s %u %u\n", name, (unsigned)status, (unsigned)one.entry[0].status);
    flags = 0;
    if (HBA_SetBindingSupport(handle, port, HBA_CAN_BIND_TO_WWNN | HBA_CAN_BIND_AUTOMAP) == HBA_STATUS_OK)
        status = HBA_GetBindingSupport(handle, port, &flags);
    else
        status = HBA_STATUS_ERROR;
    printf("binding-support %s %u %u\n", name, (unsigned)status, (unsigned)flags);
    status = HBA_RemoveAllPersistentBindings(handle, port);
    printf("unbind-all %s %u\n", name, (unsigned)status);
}

int main(int argc, char **argv) {
    int withBindings = argc > 1 && strcmp(argv[1], "bindings") == 0;
    HBA_STATUS status = HBA_LoadLibrary();
    if (status != HBA_STATUS_OK) {
        printf("load %u\n", (unsigned)status);
        return 1;
    }
    HBA_UINT32 count = HBA_GetNumberOfAdapters();
    printf("count %u\n", (unsigned)count);
    for (HBA_UINT32 i = 0; i < count; ++i) {
        char name[256] = {0};
        if (HBA_GetAdapterName(i, name) != HBA_STATUS_OK)
            continue;
        printf("adapter %u %s\n", (unsigned)i, name);
        HBA_HANDLE handle = HBA_OpenAdapter(name);
        if (handle == 0) {
            printf("open-failed %s\n", name);
            continue;
        }
        HBA_ADAPTERATTRIBUTES attributes;
        memset(&attributes, 0, sizeof attributes);
        status = HBA_GetAdapterAttributes(handle, &attributes);
        printf("attributes %s %u %s\n", name, (unsigned)status, attributes.Model);
        HBA_RefreshInformation(handle);
        HBA_PORTATTRIBUTES port;
        memset(&port, 0, sizeof port);
        status = HBA_GetAdapterPortAttributes(handle, 0, &port);
        printf("port %s %u %s\n", name, (unsigned)status, port.PortSymbolicName);
        HBA_PORTATTRIBUTES other;
        memset(&other, 0, sizeof other);
        status = HBA_GetDiscoveredPortAttributes(handle, 0, 0, &other);
        printf("discovered %s %u %s\n", name, (unsigned)status, other.PortSymbolicName);
        status = HBA_GetPortAttributesByWWN(handle, port.PortWWN, &other);
        printf("by-wwn %s %u\n", name, (unsigned)status);
        HBA_PORTSTATISTICS statistics;
        HBA_ResetStatistics(handle, 0);
        status = HBA_GetPortStatistics(handle, 0, &statistics);
        printf("statistics %s %u\n", name, (unsigned)status);
        HBA_EVENTINFO events[4];
        HBA_UINT32 eventCount = 4;
        status = HBA_GetEventBuffer(handle, events, &eventCount);
        printf("events %s %u %u\n", name, (unsigned)status, (unsigned)eventCount);
        HBA_FC4STATISTICS fc4;
        status = HBA_GetFC4Statistics(handle, port.PortWWN, 8, &fc4);
        printf("fc4-statistics %s %u\n", name, (unsigned)status);
        version1Luns(handle, name);
        version2Luns(handle, name, attributes.NumberOfPorts);
        if (withBindings)
            bindingRound(handle, name);
        HBA_CloseAdapter(handle);
        printf("close %s\n", name);
    }
    HBA_FreeLibrary();
    return 0;
}

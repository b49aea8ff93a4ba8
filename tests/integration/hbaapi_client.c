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
 *   close NAME
 * With the argument "bindings", also a round of the binding operations on
 * each adapter (STATUS the call's, ENTRY an entry's Status):
 *   binding-capability NAME STATUS FLAGS
 *   bind NAME STATUS ENTRY
 *   bindings NAME STATUS COUNT
 *   unbind NAME STATUS ENTRY
 *   binding-support NAME STATUS FLAGS
 *   unbind-all NAME STATUS
 */
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <hbaapi.h>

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
        if (withBindings)
            bindingRound(handle, name);
        HBA_CloseAdapter(handle);
        printf("close %s\n", name);
    }
    HBA_FreeLibrary();
    return 0;
}

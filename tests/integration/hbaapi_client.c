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
 */
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <hbaapi.h>

int main(void) {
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
        HBA_CloseAdapter(handle);
        printf("close %s\n", name);
    }
    HBA_FreeLibrary();
    return 0;
}

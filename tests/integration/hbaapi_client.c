/* An application of the common HBA API library: lists the adapters it sees
 * through every vendor library that /etc/hba.conf names. Output lines:
 *   count N
 *   adapter I NAME
 *   attributes NAME STATUS MODEL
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
        HBA_CloseAdapter(handle);
        printf("close %s\n", name);
    }
    HBA_FreeLibrary();
    return 0;
}

// The port records of the start-up snapshot.
#include "info/port_rules.h"
#include "korvan/frame.h"

extern "C" void sniaGetAdapterPortAttributes(uint32_t adapter, uint32_t port, HBA_PORTATTRIBUTES *attributes) {
    HBA_PORTATTRIBUTES queried{};
    // The record is handed over even when the query fails, but the name rules run only on a
    // successful one.
    HBA_STATUS status = GetAdapterPortAttributes(adapter, port, &queried);
    *attributes = queried;
    if (status == HBA_STATUS_OK)
        korvan::applyPortNameRules(adapter, *attributes);
}

// Start and shutdown of the library.
#include <cstdint>

#include "events/tables.h"
#include "korvan/events.h"
#include "korvan/frame.h"

namespace {

constexpr uint32_t kLibraryVersion = 1;
constexpr uint32_t kFirstNewDriverMajor = 8;

// InitDiagEnv may answer a failure value or more adapters than the tables
// hold; never let either index past them.
uint32_t boundedAdapterCount(uint32_t count) {
    if (static_cast<int32_t>(count) < 0)
        return 0;
    return count > KORVAN_MAX_ADAPTERS ? KORVAN_MAX_ADAPTERS : count;
}

// Drivers of the older generation report the identification word with its
// bytes reversed.
void normaliseIdentificationWord(uint32_t adapter) {
    uint32_t major = 0, minor = 0, sub = 0;
    getDrvVer(adapter, &major, &minor, &sub);
    if (major >= kFirstNewDriverMajor)
        return;
    uint32_t swapped = 0;
    SwapBytes(&adapters[adapter].pciIdWord, &swapped, sizeof swapped);
    adapters[adapter].pciIdWord = swapped;
}

} // namespace

extern "C" HBA_UINT32 KORVAN_GetVersion(void) { return kLibraryVersion; }

extern "C" void KORVAN_InitLibrary(void) {
    // A load after a shutdown delivers port events again.
    korvan::events::resumeEvents();
    AdapterNum = 0;
    AdapterNum = boundedAdapterCount(InitDiagEnv(adapters));
    for (uint32_t i = 0; i < AdapterNum; ++i)
        normaliseIdentificationWord(i);
    for (uint32_t i = 0; i < AdapterNum; ++i)
        (void)RefreshInformation(i);
    sniaInitAdapters();
}

// The event registrations go first: once they are cancelled no delivery can
// reach the library, and the adapter access library can be closed.
extern "C" void KORVAN_FreeLibrary(void) {
    krv_EventsCleanup();
    FreeDiagEnv();
}

extern "C" HBA_STATUS KORVANHBA_LoadLibrary(void) {
    KORVAN_InitLibrary();
    return HBA_STATUS_OK;
}

extern "C" HBA_STATUS KORVANHBA_FreeLibrary(void) {
    KORVAN_FreeLibrary();
    return HBA_STATUS_OK;
}

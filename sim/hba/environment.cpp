// Opening and closing the adapter access library, and the adapter records
// it reports.
#include <cstdlib>
#include <cstring>

#include "control/journal.h"
#include "dispatch/event_delivery.h"
#include "hba/topology.h"
#include "pqd/pqd.h"
#include "world/world.h"

namespace pqdsim {
namespace {

constexpr uint32_t kFirstNewDriverMajor = 8;

// Drivers before generation 8 report the identification word with its bytes
// reversed; the library puts them back in order.
uint32_t reportedIdWord(const Adapter &a) {
    if (std::strtoul(a.driverVersion.c_str(), nullptr, 10) >= kFirstNewDriverMajor)
        return a.pciId;
    return __builtin_bswap32(a.pciId);
}

void describe(const Adapter &a, AdapterInfo &info) {
    info = AdapterInfo{};
    info.pciIdWord = reportedIdWord(a);
    info.pciBus = a.pciBus;
    info.pciDevFn = (a.pciDevice << 3) | a.pciFunction;
    info.driverInstance = a.driverInstance;
    std::strncpy(info.driverVersion, a.driverVersion.c_str(), sizeof info.driverVersion - 1);
}

} // namespace
} // namespace pqdsim

using namespace pqdsim;

extern "C" uint32_t InitDiagEnv(AdapterInfo *adapters) {
    Call call("InitDiagEnv", 0);
    if (call.injected())
        return call.result(static_cast<uint32_t>(*call.injected()));
    auto lock = readWorld();
    World &w = world();
    w.initialised = true;
    for (Adapter &a : w.adapters)
        markRefreshed(a);
    auto count = static_cast<uint32_t>(w.adapters.size());
    if (adapters)
        for (uint32_t i = 0; i < count && i < PQD_MAX_ADAPTERS; ++i)
            describe(w.adapters[i], adapters[i]);
    return call.result(count);
}

// Closing ends every event registration left: no delivery reaches a caller
// that has closed the library. The wait for a running delivery happens
// without the world lock, which the delivery's callback may need.
extern "C" void FreeDiagEnv(void) {
    Call call("FreeDiagEnv", 0);
    {
        auto lock = readWorld();
        world().initialised = false;
    }
    events::removeAllRegistrations();
}

extern "C" HBA_STATUS RefreshInformation(uint32_t adapter) {
    Call call("RefreshInformation", adapter);
    if (call.injected())
        return call.result(static_cast<HBA_STATUS>(*call.injected()));
    auto lock = readWorld();
    Adapter *a = findAdapter(adapter);
    if (!a)
        return call.result(HBA_STATUS_ERROR_ILLEGAL_INDEX);
    markRefreshed(*a);
    return call.result(HBA_STATUS_OK);
}

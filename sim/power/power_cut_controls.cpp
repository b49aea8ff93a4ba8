// The control interface's power cuts.
#include "power/power_cuts.h"
#include "pqdsim/control.h"
#include "world/world.h"

using namespace pqdsim;

static_assert(PQDSIM_POWER_CUT_BLOCK == static_cast<uint32_t>(PowerCutPoint::BlockCommand));
static_assert(PQDSIM_POWER_CUT_MEMORY_WRITE == static_cast<uint32_t>(PowerCutPoint::MemoryWrite));
static_assert(PQDSIM_POWER_CUT_MAILBOX == static_cast<uint32_t>(PowerCutPoint::MailboxCommand));
static_assert(PQDSIM_POWER_CUT_STEP == static_cast<uint32_t>(PowerCutPoint::Step));
static_assert(PQDSIM_POWER_CUT_COUNT_ONLY == kNeverCut);

extern "C" int pqdsim_cut_power(uint32_t adapter, uint32_t point, uint32_t nth) {
    auto lock = lockWorld();
    Adapter *a = worldAdapter(adapter);
    if (!a || !validCutPoint(point))
        return -1;
    armPowerCut(*a, static_cast<PowerCutPoint>(point), nth);
    return 0;
}

extern "C" long pqdsim_cut_points(uint32_t adapter, uint32_t point) {
    auto lock = readWorld();
    const Adapter *a = worldAdapter(adapter);
    if (!a || !validCutPoint(point))
        return -1;
    return static_cast<long>(cutPointsPassed(*a, static_cast<PowerCutPoint>(point)));
}

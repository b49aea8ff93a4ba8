// The control interface's power cuts: they fall on block commands or memory
// writes of one adapter.
#include "flash/flash_commands.h"
#include "pqdsim/control.h"
#include "world/world.h"

using namespace pqdsim;

extern "C" int pqdsim_cut_power(uint32_t adapter, uint32_t point, uint32_t nth) {
    auto lock = readWorld();
    Adapter *a = worldAdapter(adapter);
    if (!a)
        return -1;
    PowerCuts &cuts = powerCuts(*a);
    switch (point) {
    case PQDSIM_POWER_CUT_BLOCK:
        cuts.blockCommands = nth;
        return 0;
    case PQDSIM_POWER_CUT_MEMORY_WRITE:
        cuts.memoryWrites = nth;
        return 0;
    default:
        return -1;
    }
}

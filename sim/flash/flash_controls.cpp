// The control interface over the simulated flash: reading it back, and the
// power cuts that fall on block commands or memory writes.
#include <cstring>

#include "flash/flash_commands.h"
#include "pqdsim/control.h"
#include "world/world.h"

using namespace pqdsim;

namespace {

constexpr int kDone = 0;
constexpr int kRefused = -1;

// The adapter of the world in force, whether or not the library runs.
Adapter *worldAdapter(uint32_t index) {
    World &w = world();
    return index < w.adapters.size() ? &w.adapters[index] : nullptr;
}

} // namespace

extern "C" int pqdsim_cut_power(uint32_t adapter, uint32_t point, uint32_t nth) {
    auto lock = lockWorld();
    Adapter *a = worldAdapter(adapter);
    if (!a)
        return kRefused;
    switch (point) {
    case PQDSIM_POWER_CUT_BLOCK:
        a->powerCuts.blockCommands = nth;
        return kDone;
    case PQDSIM_POWER_CUT_MEMORY_WRITE:
        a->powerCuts.memoryWrites = nth;
        return kDone;
    default:
        return kRefused;
    }
}

extern "C" long pqdsim_read_flash(uint32_t adapter, uint32_t offset, void *out, size_t size) {
    auto lock = lockWorld();
    Adapter *a = worldAdapter(adapter);
    if (!a || !a->flash || (!out && size) || uint64_t{offset} + size > a->flash->size())
        return kRefused;
    if (size)
        std::memcpy(out, a->flash->bytes().data() + offset, size);
    return static_cast<long>(a->flash->size());
}

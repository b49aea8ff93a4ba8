// The control interface over the simulated flash.
#include "flash/flash.h"
#include "pqdsim/control.h"
#include "world/world.h"

using namespace pqdsim;

static_assert(PQDSIM_FLASH_WINDOW == kFlashWindow);
static_assert(PQDSIM_FLASH_IMAGES == kImageChainStart);

namespace {

constexpr int kRefused = -1;

Adapter *worldAdapter(uint32_t index) {
    World &w = world();
    return index < w.adapters.size() ? &w.adapters[index] : nullptr;
}

} // namespace

extern "C" long pqdsim_flash_size(uint32_t adapter) {
    auto lock = lockWorld();
    Adapter *a = worldAdapter(adapter);
    if (!a)
        return kRefused;
    return a->flash ? static_cast<long>(a->flash->size()) : 0;
}

extern "C" int pqdsim_read_flash(uint32_t adapter, uint32_t offset, void *out, size_t size) {
    auto lock = lockWorld();
    Adapter *a = worldAdapter(adapter);
    if (!a || !a->flash || (!out && size))
        return kRefused;
    return a->flash->read(offset, {static_cast<uint8_t *>(out), size}) ? 0 : kRefused;
}

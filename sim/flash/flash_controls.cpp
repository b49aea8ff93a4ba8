// The control interface over the simulated flash.
#include "flash/flash.h"
#include "pqdsim/control.h"
#include "world/world.h"

using namespace pqdsim;

// The control header carries its own copies of these two values, so the build stops if either copy
// drifts from flash.h.
static_assert(PQDSIM_FLASH_WINDOW == kFlashWindow);
static_assert(PQDSIM_FLASH_IMAGES == kImageChainStart);

namespace {
constexpr int kRefused = -1;
}

// An adapter without flash answers 0, while an adapter number that finds nothing answers -1.
extern "C" long pqdsim_flash_size(uint32_t adapter) {
    auto lock = readWorld();
    const Adapter *a = worldAdapter(adapter);
    if (!a)
        return kRefused;
    const FlashDevice *flash = flashOf(*a);
    return flash ? static_cast<long>(flash->size()) : 0;
}

extern "C" int pqdsim_read_flash(uint32_t adapter, uint32_t offset, void *out, size_t size) {
    auto lock = readWorld();
    const Adapter *a = worldAdapter(adapter);
    const FlashDevice *flash = a ? flashOf(*a) : nullptr;
    // A null buffer is accepted only together with a size of 0.
    if (!flash || (!out && size))
        return kRefused;
    return flash->read(offset, {static_cast<uint8_t *>(out), size}) ? 0 : kRefused;
}

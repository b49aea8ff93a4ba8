// The control interface over the simulated boot.
#include "boot/boot.h"
#include "pqdsim/control.h"
#include "world/world.h"

using namespace pqdsim;

// Verdicts leave as plain numbers, so both ends of the enum are tied to the control constants.
static_assert(PQDSIM_BOOT_RUNS == static_cast<uint32_t>(BootVerdict::Runs));
static_assert(PQDSIM_BOOT_TOO_LARGE == static_cast<uint32_t>(BootVerdict::TooLarge));

extern "C" int pqdsim_boot_state(uint32_t adapter, pqdsim_boot *out) {
    auto lock = readWorld();
    const Adapter *a = worldAdapter(adapter);
    if (!a || !out)
        return -1;
    // Reports the last start; flash contents changed since then do not show until the next one.
    const BootOutcome &boot = lastBoot(*a);
    *out = pqdsim_boot{static_cast<uint32_t>(boot.verdict), boot.programId, boot.secondWord};
    return 0;
}

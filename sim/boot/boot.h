// The firmware's start from flash, as hardware does it at every restart
// and power-on: the flash load list rebuilt from the image chain; the
// functional firmware that the wakeup parameters (region 4) name looked up
// in the chain, checked whole (its load-list entry inside the flash, its
// header checksum, its file checksum) and loaded at its link address only
// when it passes; the RAM load list holding what was loaded; and the
// version the firmware reports. An image that fails its check is not run:
// the adapter then runs no functional firmware, and says so as its
// firmware does (no functional firmware in the RAM load list, no firmware
// version), while its boot code still answers the mailbox, so that a
// download can mend it. The part "boot" saves what the last start found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "world/model.h"

namespace pqdsim {

// What the last start found of the functional firmware.
enum class BootVerdict : uint32_t {
    Runs = 0,        // checked, loaded and running
    NoFlash = 1,     // the adapter has no flash: it runs the firmware the world names
    NoneNamed = 2,   // the wakeup parameters name no functional firmware
    NotInFlash = 3,  // the image they name is not in the chain (erased, cut short, past the flash)
    BadHeader = 4,   // its header checksum or length word is wrong
    BadChecksum = 5, // its file checksum is not zero
    TooLarge = 6,    // its program does not fit the adapter memory
};

struct BootOutcome {
    BootVerdict verdict = BootVerdict::NoFlash;
    uint32_t programId = 0; // the image the wakeup parameters name, 0 when none
    uint32_t secondWord = 0;
};

const Part &bootPart();

// Restarts the firmware: the board's side (beginRestart, board/board.h),
// then the start from flash.
void restartFirmware(Adapter &a, std::optional<uint32_t> flags = std::nullopt);

// The start from flash alone, as described above.
void startFromFlash(Adapter &a);

const BootOutcome &lastBoot(const Adapter &a);

// The version the adapter's firmware reports: "2.10A4 (T2D2.10A4)", the
// version and the name its program gives, of the functional firmware it
// runs; empty when it runs none; what the world gives for an adapter
// without flash.
const std::string &reportedFirmwareVersion(const Adapter &a);

} // namespace pqdsim

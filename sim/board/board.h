// The adapter board: power-on state, firmware restarts, the readiness the
// status register shows after a restart, and the board environment.
#pragma once

#include <cstdint>
#include <optional>

#include "world/model.h"

namespace pqdsim {

// Everything the firmware keeps, made afresh from the world's settings:
// memory contents, registers, configuration area, board environment 1.
void powerOn(Adapter &a);

// Restarts the firmware: the self-test result is left in memory and the
// status register shows readiness again only after the reads the settings
// name. `flags` are those of a restart mailbox command; without them a
// restart command left in the memory mailbox is taken (and consumed).
void restartFirmware(Adapter &a, std::optional<uint32_t> flags = std::nullopt);

// True once the firmware shows both readiness bits after its last restart.
bool firmwareRunning(const Adapter &a);

// True while the host holds the board in environment 2, in which the
// firmware accepts commands that restart or rewrite the adapter.
bool inServiceEnvironment(const Adapter &a);

// One read of the status register: the scripted value if one is left,
// else the modelled readiness bits; every read advances the restart.
uint32_t readStatusRegister(Adapter &a);

} // namespace pqdsim

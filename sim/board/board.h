// The adapter board: what the world's "firmware" object tells of its
// firmware, its power-on state, firmware restarts, the readiness the status
// register shows after a restart, and the board environment. The board's
// state is saved as the item of the part "board".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "world/model.h"

namespace pqdsim {

// What the world tells of an adapter's firmware and board.
struct FirmwareSettings {
    uint16_t jedecId = 0x12;                 // chip identifier in the revision data
    bool revisionGiven = false;              // revisionWords given by the world
    std::array<uint32_t, 2> revisionWords{}; // words 2 and 3 of the revision data
    std::array<uint32_t, 2> maxSramSize{0x3FFFC, 0};
    std::array<uint8_t, 8> selfTest{}; // left at 0xA4 by every restart
    uint32_t readyReads = 1;           // status reads after a restart until bit 22; 0 never
    uint32_t runningReads = 1;         // further reads until bit 23; 0 never
    // Milliseconds a restart takes to show the readiness bits by itself,
    // read or not (sooner when the status reads above come first).
    uint32_t restartMilliseconds = 2000;
    std::array<uint32_t, 2> ula{};     // the ULA address words at power-on
};

// The running firmware and its board.
struct BoardState {
    FirmwareSettings settings;
    uint32_t environment = 1;             // last SetBrdEnv value
    bool starting = false;                // restarted, not yet showing bit 23
    uint32_t statusReads = 0;             // status register reads since the restart
    int64_t restartedAt = 0;              // milliseconds of the system clock at the restart
    uint32_t restarts = 0;
    uint32_t restartFlags = 0;            // word 1 of the last restart command
    std::array<uint32_t, 64> registers{}; // by offset / 4
    std::array<uint32_t, 2> ula{};
    bool linkDown = false;
    std::vector<uint32_t> portStatesBeforeDown;
    bool serviceRestart = false; // restarted in environment 2, which it has kept since
};

const Part &boardPart();

const BoardState &board(const Adapter &a);
// The board to change: the change is saved when the call ends.
BoardState &changeBoard(Adapter &a);

// The board's side of a firmware restart (restartFirmware, flash/flash.h):
// the self-test result is left in memory and the status register shows
// readiness again only after the reads the settings name. `flags` are those
// of a restart mailbox command; without them a restart command left in the
// memory mailbox is taken (and consumed).
void beginRestart(Adapter &a, std::optional<uint32_t> flags);

// True once the firmware shows both readiness bits after its last restart:
// after the status reads the settings name, or the restart's time.
bool firmwareRunning(const Adapter &a);

// Lets `milliseconds` pass for a restart under way, as if the host had
// waited that long.
void passRestartTime(Adapter &a, uint32_t milliseconds);

// True while the host holds the board in environment 2, in which the
// firmware accepts commands that restart or rewrite the adapter.
bool inServiceEnvironment(const Adapter &a);

// One read of the status register: the value a test scripted if one is
// left, else the modelled readiness bits; every read advances the restart.
uint32_t readStatusRegister(Adapter &a);

// Status register values answered first, as a test scripts them; kept in
// this process.
void scriptStatusReads(Adapter &a, const uint32_t *values, std::size_t count);

// The self-test bytes every restart leaves, written at once as well.
void setSelfTest(Adapter &a, const std::array<uint8_t, 8> &bytes);

} // namespace pqdsim

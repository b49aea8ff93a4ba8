#include "board/board.h"

#include <array>

#include "config/config_area.h"
#include "flash/flash.h"
#include "korvan/diag.h"

namespace pqdsim {

namespace {

constexpr uint32_t kBothReadinessBits = KORVAN_STATUS_READY_BIT | KORVAN_STATUS_RUNNING_BIT;
constexpr uint32_t kMailboxHeaderBytes = 8;

uint32_t bigEndianWord(const uint8_t *p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

void writeSelfTest(Adapter &a) { a.memory.write(KORVAN_MEM_POST_STATUS, a.firmware.selfTest); }

// The restart command a host may leave in the memory mailbox before it
// restarts the firmware through the control register.
std::optional<uint32_t> takeMailboxRestart(Adapter &a) {
    std::array<uint8_t, kMailboxHeaderBytes> header{};
    if (!a.memory.read(KORVAN_MEM_MAILBOX, header) || header[KORVAN_MAILBOX_CODE_OFFSET] != KORVAN_MBX_RESTART)
        return std::nullopt;
    a.memory.write(KORVAN_MEM_MAILBOX, std::array<uint8_t, kMailboxHeaderBytes>{});
    return bigEndianWord(header.data() + KORVAN_MAILBOX_WORD_SIZE);
}

// The readiness bits on the nth status read after a restart.
uint32_t readinessAfter(const FirmwareSettings &s, uint32_t reads) {
    bool ready = s.readyReads != 0 && reads >= s.readyReads;
    bool running = ready && s.runningReads != 0 && uint64_t{reads} >= uint64_t{s.readyReads} + s.runningReads;
    return (ready ? KORVAN_STATUS_READY_BIT : 0u) | (running ? KORVAN_STATUS_RUNNING_BIT : 0u);
}

} // namespace

void powerOn(Adapter &a) {
    const FirmwareSettings &s = a.firmware;
    a.board = BoardState{};
    a.board.ula = s.ula;
    a.memory.reset(s.memorySize);
    writeSelfTest(a);
    a.memory.writeWord(KORVAN_MEM_MAX_SRAM_SIZE, s.maxSramSize[0]);
    a.memory.writeWord(KORVAN_MEM_MAX_SRAM_SIZE + 4, s.maxSramSize[1]);
    // Both load lists start empty: each anchor holds its own address.
    a.memory.writeWord(KORVAN_MEM_RAM_LOAD_LIST, KORVAN_MEM_RAM_LOAD_LIST);
    a.memory.writeWord(KORVAN_MEM_FLASH_LOAD_LIST, KORVAN_MEM_FLASH_LOAD_LIST);
    formatConfigArea(a);
    powerOnFlash(a);
}

void restartFirmware(Adapter &a, std::optional<uint32_t> flags) {
    BoardState &b = a.board;
    if (!flags)
        flags = takeMailboxRestart(a);
    if (flags)
        b.restartFlags = *flags;
    b.starting = true;
    b.statusReads = 0;
    ++b.restarts;
    b.serviceRestart = inServiceEnvironment(a);
    writeSelfTest(a);
    startFromFlash(a);
}

bool firmwareRunning(const Adapter &a) { return !a.board.starting; }

bool inServiceEnvironment(const Adapter &a) { return a.board.environment == KORVAN_BOARD_SERVICE; }

uint32_t readStatusRegister(Adapter &a) {
    BoardState &b = a.board;
    uint32_t other = b.registers[KORVAN_REG_HOST_STATUS / 4] & ~kBothReadinessBits;
    uint32_t modelled = kBothReadinessBits;
    if (b.starting) {
        modelled = readinessAfter(a.firmware, ++b.statusReads);
        if (modelled & KORVAN_STATUS_RUNNING_BIT)
            b.starting = false;
    }
    if (!b.scriptedStatus.empty()) {
        uint32_t scripted = b.scriptedStatus.front();
        b.scriptedStatus.pop_front();
        return scripted;
    }
    return other | modelled;
}

} // namespace pqdsim

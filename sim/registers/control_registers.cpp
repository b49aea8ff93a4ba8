// The control registers: host attention (0, write one to clear), host
// status (8, readiness bits), host control (12, bit 27 restarts the
// firmware), interrupt mask (20) and plain storage for the others.
#include "board/board.h"
#include "boot/boot.h"
#include "control/journal.h"
#include "adapter/board_interface.h"
#include "pqd/pqd.h"
#include "world/world.h"

using namespace pqdsim;

namespace {

constexpr uint32_t kRegisterFailed = 1;

// The register slot of a byte offset, none when it names no register.
std::optional<std::size_t> slotOf(const Adapter &a, uint32_t reg) {
    if (reg % 4 != 0 || reg / 4 >= board(a).registers.size())
        return std::nullopt;
    return reg / 4;
}

void writeRegister(Adapter &a, std::size_t slot, uint32_t value) {
    uint32_t &stored = changeBoard(a).registers[slot];
    switch (slot * 4) {
    case reg::kHostAttention:
        stored &= ~value;
        break;
    case reg::kHostControl:
        stored = value;
        if (value & reg::kRestartBit)
            restartFirmware(a);
        break;
    default:
        stored = value;
    }
}

} // namespace

extern "C" uint32_t ReadCtlReg(uint32_t adapter, uint32_t *value, uint32_t reg) {
    Call call("ReadCtlReg", adapter, {reg});
    if (call.injected())
        return call.result(static_cast<uint32_t>(*call.injected()));
    auto lock = lockWorld();
    Adapter *a = findAdapter(adapter);
    if (!a || !value)
        return call.result(kRegisterFailed);
    auto slot = slotOf(*a, reg);
    if (!slot)
        return call.result(kRegisterFailed);
    *value = reg == reg::kHostStatus ? readStatusRegister(*a) : board(*a).registers[*slot];
    call.buffer(value, sizeof *value);
    return call.result(0u);
}

extern "C" uint32_t WriteCtlReg(uint32_t adapter, uint32_t *value, uint32_t reg) {
    Call call("WriteCtlReg", adapter, {reg, value ? *value : 0u});
    if (call.injected())
        return call.result(static_cast<uint32_t>(*call.injected()));
    auto lock = lockWorld();
    Adapter *a = findAdapter(adapter);
    if (!a || !value)
        return call.result(kRegisterFailed);
    auto slot = slotOf(*a, reg);
    if (!slot)
        return call.result(kRegisterFailed);
    writeRegister(*a, *slot, *value);
    return call.result(0u);
}

// Board control through the control registers and adapter memory: firmware
// restart, polled mode, the wait for readiness and the self-test result.
#include <array>

#include "diag/board_environment.h"
#include "diag/mailbox.h"

using namespace korvan::diag;

namespace {

// Register reads per wait; a bit first seen on the last read counts as not
// seen.
constexpr uint32_t kPollReads = 500;

// Self-test status bytes and the code they give.
constexpr std::size_t kPostFailedByte = 0;
constexpr std::size_t kPostQualifierByte = 2;
constexpr std::size_t kPostCodeByte = 3;
// This code value is not reported as it stands: CheckPostStatus replaces it with one of the two
// codes below, picked by the qualifier byte.
constexpr uint8_t kPostCodeSelected = 0x32;
constexpr uint8_t kPostQualifierAlternate = 2;
constexpr uint32_t kPostCodePrimary = 7;
constexpr uint32_t kPostCodeAlternate = 8;

// The restart command's first 8 bytes: header word and word 1.
constexpr uint32_t kRestartCommandBytes = 8;

struct RegisterWrite {
    uint32_t reg;
    uint32_t value;
};
constexpr std::array kPolledModeWrites{
    RegisterWrite{KORVAN_REG_HOST_CONTROL, 0},
    RegisterWrite{KORVAN_REG_HOST_ATTENTION, 0xFFFFFFFFu},
    RegisterWrite{KORVAN_REG_INTERRUPT_MASK, 0x0000FFFFu},
};
// Both writes go to the same register, so their order matters: the bit is raised, then cleared.
// Swapped, they would leave it set.
constexpr std::array kRestartWrites{
    RegisterWrite{KORVAN_REG_HOST_CONTROL, KORVAN_CONTROL_RESTART_BIT},
    RegisterWrite{KORVAN_REG_HOST_CONTROL, 0},
};

// Writes in order, stopping at the first failure.
template <std::size_t N> uint64_t writeRegisters(uint32_t adapter, const std::array<RegisterWrite, N> &writes) {
    // Taken by value, so WriteCtlReg gets the address of a copy and not of the constexpr table.
    for (RegisterWrite w : writes)
        if (WriteCtlReg(adapter, &w.value, w.reg) != 0)
            return KORVAN_ERR_WRITE_REGISTER;
    return KORVAN_DIAG_OK;
}

// A failed read is kept apart from a bit that never showed, because GetAdapterState ends on the
// first and goes on to the self-test result after the second.
enum class Wait { Seen, NotSeen, ReadFailed };

// The reads follow each other without a pause, so the wait is bounded by their number and not by
// time. A bit that is already set ends it on the first read.
Wait waitForStatusBit(uint32_t adapter, uint32_t bit) {
    for (uint32_t read = 1; read <= kPollReads; ++read) {
        uint32_t value = 0;
        if (ReadCtlReg(adapter, &value, KORVAN_REG_HOST_STATUS) != 0)
            return Wait::ReadFailed;
        if (value & bit)
            return read < kPollReads ? Wait::Seen : Wait::NotSeen;
    }
    return Wait::NotSeen;
}

} // namespace

extern "C" {

uint64_t InitializeLantern(uint32_t adapter) {
    SetBrdEnv(adapter, KORVAN_BOARD_SERVICE);
    return writeRegisters(adapter, kRestartWrites);
}

uint64_t SetPolledMode(uint32_t adapter) {
    // The return value is worked out before this object is destroyed, so the normal environment
    // comes back after the last write, or after the one that failed.
    ServiceEnvironment environment(adapter);
    return writeRegisters(adapter, kPolledModeWrites);
}

uint64_t CheckPostStatus(uint32_t adapter) {
    std::array<uint8_t, KORVAN_MEM_POST_STATUS_SIZE> status{};
    if (ReadMem(adapter, status.data(), KORVAN_MEM_POST_STATUS, status.size()) != 0)
        return KORVAN_ERR_READ_MEMORY;
    if (status[kPostFailedByte] == 0)
        return KORVAN_DIAG_OK;
    uint32_t code = status[kPostCodeByte];
    // With a failed byte other than 0, code byte 0x32 and qualifier 2 give 8, 0x32 and any other
    // qualifier give 7, and a code byte of 0x14 is passed on as 0x14.
    if (code == kPostCodeSelected)
        code = status[kPostQualifierByte] == kPostQualifierAlternate ? kPostCodeAlternate : kPostCodePrimary;
    return KORVAN_ERR_SELF_TEST | code;
}

uint64_t GetAdapterState(uint32_t adapter) {
    Wait ready = waitForStatusBit(adapter, KORVAN_STATUS_READY_BIT);
    if (ready == Wait::ReadFailed)
        return KORVAN_ERR_READ_REGISTER;
    // A self-test failure, or failing to read its result, is more telling than the missing bit and
    // is returned in place of the not-ready state.
    if (ready == Wait::NotSeen) {
        uint64_t post = CheckPostStatus(adapter);
        return post != KORVAN_DIAG_OK ? post : KORVAN_STATE_NOT_READY;
    }
    Wait running = waitForStatusBit(adapter, KORVAN_STATUS_RUNNING_BIT);
    if (running == Wait::ReadFailed)
        return KORVAN_ERR_READ_REGISTER;
    // Read whether or not the running bit was seen, so a self-test failure outranks both the
    // running and the stalled state.
    uint64_t post = CheckPostStatus(adapter);
    if (post != KORVAN_DIAG_OK)
        return post;
    return running == Wait::Seen ? KORVAN_STATE_RUNNING : KORVAN_STATE_STALLED;
}

uint64_t AutomaticRestart(uint32_t adapter, uint32_t first, uint32_t second) {
    SetBrdEnv(adapter, KORVAN_BOARD_SERVICE);
    Mailbox mailbox(command::kRestart);
    buildRestart(mailbox, first, second);
    // The command has to be in the adapter's mailbox memory before the restart bit is raised; if
    // it cannot be written, no restart takes place.
    if (WriteMem(adapter, mailbox.bytes().data(), KORVAN_MEM_MAILBOX, kRestartCommandBytes) != 0)
        return KORVAN_ERR_WRITE_MEMORY;
    uint64_t restarted = InitializeLantern(adapter);
    if (restarted != KORVAN_DIAG_OK)
        return restarted;
    (void)GetAdapterState(adapter);
    // The state found by the wait is dropped, so this result says that the restart was issued, not
    // that the adapter came up.
    return KORVAN_DIAG_OK;
}

} // extern "C"

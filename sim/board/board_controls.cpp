// The control interface over the simulated firmware and board.
#include <algorithm>
#include <cstring>

#include "board/board.h"
#include "config/config_area.h"
#include "dispatch/mailbox_processor.h"
#include "memory/memory_part.h"
#include "pqdsim/control.h"
#include "world/world.h"

using namespace pqdsim;

namespace {

constexpr int kDone = 0;
constexpr int kRefused = -1;

// The sum is taken in 64 bits: 16 bytes at 0xFFFFFFF0 end exactly at 2^32 and fit, 17 do not.
bool fitsAddressSpace(uint32_t address, size_t size) { return uint64_t{address} + size <= (uint64_t{1} << 32); }

} // namespace

extern "C" void pqdsim_fail_mailbox(uint32_t adapter, uint32_t code, uint32_t nth, uint16_t status, uint32_t result) {
    // The adapter is passed on by number and nothing is returned, so the caller does not learn
    // from this call whether it exists.
    armMailboxFault(adapter, code, nth, status, result);
}

extern "C" void pqdsim_patch_mailbox_answer(uint32_t adapter, uint32_t code, uint32_t nth, uint32_t word,
                                            uint32_t value) {
    armMailboxPatch(adapter, code, nth, word, value);
}

extern "C" int pqdsim_script_status_reads(uint32_t adapter, const uint32_t *values, size_t count) {
    auto lock = readWorld();
    Adapter *a = worldAdapter(adapter);
    // A null array is accepted with a count of 0, which then appends nothing.
    if (!a || (!values && count))
        return kRefused;
    // Appends to the queue, so values from an earlier call that are still unread are answered
    // first.
    scriptStatusReads(*a, values, count);
    return kDone;
}

extern "C" int pqdsim_set_readiness(uint32_t adapter, uint32_t readyReads, uint32_t runningReads) {
    auto lock = lockWorld();
    Adapter *a = worldAdapter(adapter);
    if (!a)
        return kRefused;
    // Readiness is computed from the settings at each look, so this also affects a restart already
    // under way.
    FirmwareSettings &s = changeBoard(*a).settings;
    s.readyReads = readyReads;
    s.runningReads = runningReads;
    return kDone;
}

extern "C" int pqdsim_pass_time(uint32_t adapter, uint32_t milliseconds) {
    auto lock = lockWorld();
    Adapter *a = worldAdapter(adapter);
    if (!a)
        return kRefused;
    // Only the start time moves; the starting flag is cleared later, by a status read that shows
    // the running bit.
    passRestartTime(*a, milliseconds);
    return kDone;
}

extern "C" int pqdsim_set_self_test(uint32_t adapter, const uint8_t bytes[PQDSIM_SELF_TEST_SIZE]) {
    auto lock = lockWorld();
    Adapter *a = worldAdapter(adapter);
    if (!a || !bytes)
        return kRefused;
    // setSelfTest takes an array of exactly 8 bytes, so this compiles only while
    // PQDSIM_SELF_TEST_SIZE is 8.
    std::array<uint8_t, PQDSIM_SELF_TEST_SIZE> selfTest{};
    std::copy_n(bytes, selfTest.size(), selfTest.begin());
    setSelfTest(*a, selfTest);
    return kDone;
}

extern "C" int pqdsim_board_state(uint32_t adapter, pqdsim_board *out) {
    auto lock = readWorld();
    const Adapter *a = worldAdapter(adapter);
    if (!a || !out)
        return kRefused;
    // Uses firmwareRunning and not a status read, so that looking neither advances the restart nor
    // uses up a scripted value.
    const BoardState &b = board(*a);
    *out = pqdsim_board{b.environment, b.restarts, b.restartFlags, firmwareRunning(*a) ? 1u : 0u};
    return kDone;
}

extern "C" int pqdsim_read_memory(uint32_t adapter, uint32_t address, void *out, size_t size) {
    auto lock = readWorld();
    const Adapter *a = worldAdapter(adapter);
    if (!a || (!out && size) || !fitsAddressSpace(address, size))
        return kRefused;
    // A range the adapter memory does not accept is refused like a bad argument.
    return memory(*a).read(address, {static_cast<uint8_t *>(out), size}) ? kDone : kRefused;
}

extern "C" int pqdsim_write_memory(uint32_t adapter, uint32_t address, const void *in, size_t size) {
    auto lock = lockWorld();
    Adapter *a = worldAdapter(adapter);
    if (!a || (!in && size) || !fitsAddressSpace(address, size))
        return kRefused;
    return memory(*a).write(address, {static_cast<const uint8_t *>(in), size}) ? kDone : kRefused;
}

extern "C" long pqdsim_config_region(uint32_t adapter, uint32_t region, void *out, size_t size) {
    auto lock = readWorld();
    const Adapter *a = worldAdapter(adapter);
    if (!a)
        return kRefused;
    auto bytes = regionBytes(*a, region);
    // An empty region gives the same answer as an unknown adapter.
    if (bytes.empty())
        return kRefused;
    // A null buffer asks for the length alone. With 100 bytes of room for a region of 256, the
    // first 100 are copied and 256 is returned, so the caller can tell that it was cut.
    if (out)
        std::memcpy(out, bytes.data(), std::min(size, bytes.size()));
    return static_cast<long>(bytes.size());
}

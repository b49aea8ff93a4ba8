#include "access/adapter_state.h"

#include <fmt/format.h>

#include "failure.h"
#include "korvan/diag.h"

namespace krvadm {

namespace {

bool selfTestFailed(uint64_t state) { return (state & KORVAN_ERR_KIND_MASK) == KORVAN_ERR_SELF_TEST; }

} // namespace

Term adapterStateName(uint64_t state) {
    switch (state) {
    case KORVAN_STATE_RUNNING:
        return term("running");
    case KORVAN_STATE_NOT_READY:
        return term("not ready");
    case KORVAN_STATE_STALLED:
        return term("stalled");
    default:
        return term("failed");
    }
}

bool stateUnread(uint64_t state) { return (state & KORVAN_ERR_KIND_MASK) != 0 && !selfTestFailed(state); }

std::optional<std::string> notRunning(uint64_t state) {
    switch (state) {
    case KORVAN_STATE_RUNNING:
        return std::nullopt;
    case KORVAN_STATE_NOT_READY:
        return std::string("it never showed that it was ready (not ready)");
    case KORVAN_STATE_STALLED:
        return std::string("it was ready, but its firmware did not start (stalled)");
    default:
        if (selfTestFailed(state))
            return fmt::format("its self-test failed with code 0x{:02x} (failed)", state & ~uint64_t{KORVAN_ERR_KIND_MASK});
        return "its state could not be read: " + failureText(state);
    }
}

std::string notRunningAdvice(uint64_t state, uint32_t adapter) {
    if (selfTestFailed(state))
        return fmt::format("restart it once more (krvadm restart {}); when the self-test fails again, the adapter "
                           "needs service",
                           adapter);
    if (stateUnread(state))
        return fmt::format("see that its driver is loaded and that krvadm diag {} answers", adapter);
    return fmt::format("the images its wakeup parameters name may be missing from flash: see what it holds with "
                       "krvadm flash {}, and update it with krvadm firmware {} FILE",
                       adapter, adapter);
}

} // namespace krvadm

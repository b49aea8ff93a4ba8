// The state an adapter is in after a restart, as GetAdapterState gives it,
// in words: its name, and when it does not run, why and what to do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "print/value.h"

namespace krvadm {

// "running", "not ready", "stalled", or "failed" (its self-test failed, or
// the state could not be read).
Term adapterStateName(uint64_t state);

// True when the state itself could not be read (a register or memory read
// failed), so that it says nothing of the adapter.
bool stateUnread(uint64_t state);

// Why the adapter does not run, in words ("it was ready, but its firmware
// did not start (stalled)"); nothing when it runs.
std::optional<std::string> notRunning(uint64_t state);

// What to do about an adapter that stays in `state` after a restart,
// with the commands to run for adapter `adapter`.
std::string notRunningAdvice(uint64_t state, uint32_t adapter);

} // namespace krvadm

// Faults at the writes of the saved state, for the tests: the process dies
// in the middle of the nth coming write, as a process killed at that
// moment would, leaving half of what it was writing.
#pragma once

#include <cstdint>
#include <span>

namespace pqdsim::state {

// The status a process ends with when an armed fault kills it.
inline constexpr int kKilledAtWrite = 86;

// Arms the fault at the nth coming write (1 = the next); 0 disarms.
void killAtWrite(uint32_t nth);

// Counts one write of the state; when the armed fault falls on it, writes
// the first half of `bytes` to `fd` at `offset` (nothing for a rename,
// `bytes` empty) and ends the process.
void countWrite(int fd, uint64_t offset, std::span<const uint8_t> bytes);

} // namespace pqdsim::state

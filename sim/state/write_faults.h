// Faults at the writes of the saved state, for the tests: the process dies
// in the middle of the nth coming write, as a process killed at that
// moment would, leaving half of what it was writing; or the nth coming
// write stops half-way for want of room, as on a full file system.
#pragma once

#include <cstdint>
#include <span>

namespace pqdsim::state {

// The status a process ends with when an armed fault kills it.
inline constexpr int kKilledAtWrite = 86;

// Arms the fault at the nth coming write (1 = the next); 0 disarms.
void killAtWrite(uint32_t nth);
void failAtWrite(uint32_t nth);

// Counts one write of the state. When the armed kill falls on it, writes
// the first half of `bytes` to `fd` at `offset` (nothing for a rename,
// `bytes` empty) and ends the process; when the armed failure does, writes
// that half and returns false with errno ENOSPC. True: go on with it.
bool countWrite(int fd, uint64_t offset, std::span<const uint8_t> bytes);

} // namespace pqdsim::state

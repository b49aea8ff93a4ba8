// The adapter board as its host reaches it: the locations of adapter
// memory the firmware keeps its records at, the control registers with
// their bits, and the board environments of SetBrdEnv.
#pragma once

#include <cstdint>

namespace pqdsim {

// Adapter memory locations (byte offsets that ReadMem and WriteMem reach).
namespace location {
inline constexpr uint32_t kMailbox = 0x000;     // a restart command left for the control register
inline constexpr uint32_t kPostStatus = 0x0A4;  // eight self-test status bytes
inline constexpr uint32_t kMaxSramSize = 0x788; // two words
inline constexpr uint32_t kRamLoadList = 0x794; // anchor of the RAM load list
inline constexpr uint32_t kFlashLoadList = 0x79C;
inline constexpr uint32_t kFlashWindow = 0x01000000; // flash offset 0, read-only
} // namespace location

// Control registers, by byte offset, and their bits.
namespace reg {
inline constexpr uint32_t kHostAttention = 0;
inline constexpr uint32_t kHostStatus = 8;
inline constexpr uint32_t kHostControl = 12;
inline constexpr uint32_t kInterruptMask = 20;
inline constexpr uint32_t kReadyBit = 0x00400000;   // bit 22 of the status register
inline constexpr uint32_t kRunningBit = 0x00800000; // bit 23
inline constexpr uint32_t kRestartBit = 0x08000000; // bit 27 of the control register
} // namespace reg

// Board environments.
inline constexpr uint32_t kBoardNormal = 1;
inline constexpr uint32_t kBoardService = 2; // restarts and rewrites allowed

} // namespace pqdsim

// What the firmware's two flash-programming commands share: the flash
// command (0x01) that erases sectors and programs blocks at flash
// addresses, and the download command (0x1C) that places a relative image
// itself. Both run only in board environment 2 after a restart in it, take
// each block from the staging area of adapter memory at the offset the
// command names, and are where a power cut armed for block commands falls
// (power/power_cuts.h).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dispatch/mailbox_processor.h"
#include "flash/flash_device.h"

namespace pqdsim {

inline constexpr uint32_t kMaxBlock = 128; // bytes a block command carries at most

// 0 when the firmware takes a flash-programming command: board environment
// 2 after a restart in it, a flash, the flags that are always set; else the
// status of the refusal.
uint16_t admitFlashCommand(const MailboxRequest &r);

// The block of `count` bytes the host left at `offset` of adapter memory,
// in flash byte order (the 32-bit words the host wrote in its own order
// become little-endian words); none when it lies outside the memory.
std::optional<std::vector<uint8_t>> stagedBlock(const Adapter &a, uint32_t offset, uint32_t count);

// The status a flash operation answers with.
uint16_t statusOf(FlashDevice::Result result);

// Counts a block command against the power cut armed for block commands:
// true when the power went during it, and it did nothing.
bool cutsBlockCommand(Adapter &a);

} // namespace pqdsim

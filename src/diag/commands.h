// Every mailbox command the library sends: its code and the two lengths
// handed to IssueMbox, command length first, and the part of the response
// the operation copies out. One table; the operations only name entries.
#pragma once

#include <cstdint>

#include "korvan/diag.h"

namespace korvan::diag {

struct CommandSpec {
    uint8_t code;
    uint32_t sendSize;
    uint32_t returnSize;
    uint32_t responseOffset = 0; // first response byte copied to the caller
    uint32_t responseSize = 0;   // bytes copied; 0 copies nothing
};

namespace command {

inline constexpr CommandSpec kReadNvparms{KORVAN_MBX_READ_NV, 8, 84, 4, 4};
inline constexpr CommandSpec kReadNvramParams{KORVAN_MBX_READ_NV, 40, 40};
inline constexpr CommandSpec kInitLink{KORVAN_MBX_INIT_LINK, 8, 12};
inline constexpr CommandSpec kDownLink{KORVAN_MBX_DOWN_LINK, 8, 12};
inline constexpr CommandSpec kConfigLink{KORVAN_MBX_CONFIG_LINK, 8, 84};
inline constexpr CommandSpec kPartSlim{KORVAN_MBX_PART_SLIM, 8, 44, 4, 40};
inline constexpr CommandSpec kConfigRing{KORVAN_MBX_CONFIG_RING, 8, 36};
inline constexpr CommandSpec kResetRing{KORVAN_MBX_RESET_RING, 8, 12};
inline constexpr CommandSpec kReadConfig{KORVAN_MBX_READ_CONFIG, 8, 92, 4, 88};
inline constexpr CommandSpec kReadRconfig{KORVAN_MBX_READ_RCONFIG, 8, 52, 4, 48};
inline constexpr CommandSpec kReadStatus{KORVAN_MBX_READ_STATUS, 12, 92, 4, 88};
inline constexpr CommandSpec kReadXri{KORVAN_MBX_READ_XRI, 8, 44, 4, 40};
inline constexpr CommandSpec kReadRev{KORVAN_MBX_READ_REV, 180, 180};
inline constexpr CommandSpec kReadLinkStatus{KORVAN_MBX_READ_LINK_STATUS, 8, 84, 4, 80};
// Response length (count + 9) * 4, see dumpMemoryReturnSize.
inline constexpr CommandSpec kDumpMemory{KORVAN_MBX_DUMP, 36, 0};
inline constexpr CommandSpec kDumpConfig{KORVAN_MBX_DUMP, 32, KORVAN_CONFIG_DUMP_RESPONSE};
inline constexpr CommandSpec kRestart{KORVAN_MBX_RESTART, 8, 8};
inline constexpr CommandSpec kUpdateConfig{KORVAN_MBX_UPDATE_CONFIG, 32, 132};
inline constexpr CommandSpec kInitializeRegion{KORVAN_MBX_UPDATE_CONFIG, 36, 32};
inline constexpr CommandSpec kCleanupRegionConfig{KORVAN_MBX_UPDATE_CONFIG, 36, 32};
inline constexpr CommandSpec kWakeupWrite{KORVAN_MBX_UPDATE_CONFIG, 128, 16};
inline constexpr CommandSpec kDeleteLoadEntry{KORVAN_MBX_DELETE_ENTRY, 28, 8};
inline constexpr CommandSpec kUla{KORVAN_MBX_ULA, 32, 32};
// The flash commands of the downloads: erase (or first command) and block.
inline constexpr CommandSpec kFlashErase{KORVAN_MBX_FLASH_WRITE, 24, 24};
inline constexpr CommandSpec kFlashBlock{KORVAN_MBX_FLASH_WRITE, 32, 32};
inline constexpr CommandSpec kLoadFirst{KORVAN_MBX_LOAD_IMAGE, 24, 24};
inline constexpr CommandSpec kLoadBlock{KORVAN_MBX_LOAD_IMAGE, 32, 32};

} // namespace command

// Word 2 of the region commands: the length field above the region.
constexpr uint32_t regionWord(uint32_t region, uint32_t length) {
    return (length & 0xFFFFu) << KORVAN_MBX_LENGTH_SHIFT | (region & KORVAN_MBX_REGION_MASK);
}

// The response length of a memory dump of `count` words.
constexpr uint32_t dumpMemoryReturnSize(uint32_t count) { return (count + 9) * KORVAN_MAILBOX_WORD_SIZE; }
static_assert(dumpMemoryReturnSize(KORVAN_MAX_DUMP_WORDS) <= KORVAN_MAILBOX_SIZE);
static_assert(dumpMemoryReturnSize(KORVAN_MAX_DUMP_WORDS + 1) > KORVAN_MAILBOX_SIZE);

} // namespace korvan::diag

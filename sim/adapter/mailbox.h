// The mailbox as the adapter's firmware defines it: a record of 480 bytes
// in 32-bit big-endian words (word n at bytes 4n..4n+3), the command codes
// it serves, the fields of their parameter words and the statuses it
// writes back into a command it did not complete.
#pragma once

#include <cstdint>

namespace pqdsim::mailbox {

// The record.
inline constexpr uint32_t kSize = 480;
inline constexpr uint32_t kWordSize = 4;
inline constexpr uint32_t kStatusOffset = 0; // 16-bit status, written by the firmware
inline constexpr uint32_t kCodeOffset = 2;   // command code
inline constexpr uint32_t kFlagsOffset = 3;  // flags byte
inline constexpr uint32_t kDataOffset = 20;  // parameter word 5 on: the data area
inline constexpr uint32_t kDataSize = kSize - kDataOffset;

// Command codes.
namespace command {
inline constexpr uint8_t kFlashWrite = 0x01; // absolute flash erase and program
inline constexpr uint8_t kReadNv = 0x02;
inline constexpr uint8_t kInitLink = 0x05;
inline constexpr uint8_t kDownLink = 0x06;
inline constexpr uint8_t kConfigLink = 0x07;
inline constexpr uint8_t kPartSlim = 0x08;
inline constexpr uint8_t kConfigRing = 0x09;
inline constexpr uint8_t kResetRing = 0x0A;
inline constexpr uint8_t kReadConfig = 0x0B;
inline constexpr uint8_t kReadRconfig = 0x0C;
inline constexpr uint8_t kReadStatus = 0x0E;
inline constexpr uint8_t kReadXri = 0x10;
inline constexpr uint8_t kReadRev = 0x11;
inline constexpr uint8_t kReadLinkStatus = 0x12;
inline constexpr uint8_t kDump = 0x17;         // adapter memory or a configuration region
inline constexpr uint8_t kRestart = 0x1A;
inline constexpr uint8_t kUpdateConfig = 0x1B; // configuration region writes
inline constexpr uint8_t kLoadImage = 0x1C;    // relative image download
inline constexpr uint8_t kDeleteEntry = 0x1D;  // flash load-list entry
inline constexpr uint8_t kUla = 0x98;
} // namespace command

// Fields within the parameter words (bit 0 = least significant).
inline constexpr uint32_t kSelectorMask = 0x0000000F;   // word 1 of 0x17 and 0x1B
inline constexpr uint32_t kSelectMemory = 1;            // 0x17: adapter memory
inline constexpr uint32_t kSelectConfig = 2;            // 0x17: a region; 0x1B: write an entry
inline constexpr uint32_t kSelectInitRegion = 1;        // 0x1B
inline constexpr uint32_t kSelectCleanup = 3;           // 0x1B
inline constexpr uint32_t kLengthShift = 16;            // word 2 bits 16-31: length or offset
inline constexpr uint32_t kRegionMask = 0x0000FFFF;     // word 2 bits 0-15: region
inline constexpr uint32_t kRequestFlag = 0x80000000;    // word 1 of 0x0E: clear the counters
inline constexpr uint32_t kRestartFirst = 0x00000001;   // word 1 of 0x1A
inline constexpr uint32_t kRestartSecond = 0x00000002;
inline constexpr uint32_t kLoadLast = 0x00000001;       // word 1 of 0x01 and 0x1C
inline constexpr uint32_t kLoadAlways = 0x0000000A;     // bits 1 and 3, always set
inline constexpr uint32_t kLoadErase = 0x00000010;
inline constexpr uint32_t kDeleteFlash = 0x00000001;    // word 1 bits 0-1 of 0x1D
inline constexpr uint32_t kDeleteSelectorMask = 0x00000003;
inline constexpr uint32_t kUlaQualifier = 0x00000001;   // word 1 of every 0x98

// Statuses the firmware writes into a command it did not complete.
namespace status {
inline constexpr uint16_t kSuccess = 0x0000;
inline constexpr uint16_t kUnknownCommand = 0x0001;
inline constexpr uint16_t kCommandLength = 0x0002;  // fewer bytes sent than the command needs
inline constexpr uint16_t kResponseLength = 0x0003; // the answer does not fit the response length
inline constexpr uint16_t kBadParameter = 0x0004;
inline constexpr uint16_t kBadAddress = 0x0005;     // outside adapter memory
inline constexpr uint16_t kNotPermitted = 0x0006;   // board environment is not 2
inline constexpr uint16_t kNotReady = 0x0007;       // firmware restarting
inline constexpr uint16_t kNoEntry = 0x0008;        // no such load-list entry
inline constexpr uint16_t kNoRoom = 0x0009;         // the flash cannot take the image
inline constexpr uint16_t kNotErased = 0x000A;      // programming would have to set a cleared bit
inline constexpr uint16_t kImageRefused = 0x000B;   // the completed image fails its length or checksums
inline constexpr uint16_t kNoDownload = 0x000C;     // a block without an image announced first
inline constexpr uint16_t kPowerLost = 0x000D;      // the power was cut during the command
inline constexpr uint16_t kNoRoomForType = 0x00F1;  // no room while images of the image's type are in flash
} // namespace status

} // namespace pqdsim::mailbox

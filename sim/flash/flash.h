// The adapter's flash as its firmware uses it: relative images chained from
// 0x20000, each naming the next by its length and ended by erased flash,
// and flash mapped into the adapter's address space so that the memory
// dump reads images where they lie. What the firmware makes of the chain
// at a start (the load lists, the functional firmware it runs) is the
// boot's (boot/boot.h). The world's "flash" object gives its size and
// images (flash/flash_world.h); the part "flash" saves each programmed
// page as an item, and the image the firmware is receiving as one more.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "adapter/board_interface.h"
#include "flash/flash_device.h"
#include "image_builder.h"
#include "world/model.h"

namespace pqdsim {

inline constexpr uint32_t kFlashWindow = location::kFlashWindow; // adapter address of flash offset 0
inline constexpr uint32_t kImageChainStart = 0x00020000u;         // flash offset of the first image
inline constexpr uint32_t kImageHeaderSize = 48;
inline constexpr uint32_t kFlashListEntries = 0x1000u; // adapter memory of the list entries
inline constexpr uint32_t kRamListEntries = 0x1800u;
inline constexpr uint32_t kProgramsFrom = 0x4000u; // lowest RAM a program may be loaded at
inline constexpr uint32_t kMaxListedImages = 64;   // entries each list area holds
inline constexpr uint32_t kDefaultFlashSize = 0x100000u;
inline constexpr uint32_t kDefaultRamProgramBase = 0x40000u;

// What the world places in the adapter's flash and RAM.
struct FlashContents {
    uint32_t size = 0; // bytes of flash; 0: the adapter has none
    std::vector<korvan::imagebuild::RelativeImage> images;      // chained from 0x20000 in this order
    std::vector<korvan::imagebuild::RelativeImage> ramPrograms; // loaded at their link addresses
};

// A relative image the firmware is receiving through the download command:
// where it goes in flash and what has come of it. Its length word is
// programmed last, once the image has been checked, so that an image cut
// short never joins the chain.
struct ImageDownload {
    uint32_t offset = 0; // in flash
    uint32_t length = 0; // bytes the first command announced
    uint32_t programId = 0, secondWord = 0;
    uint32_t received = 0;
    std::array<uint8_t, 4> lengthWord{}; // the image's first four bytes, held back
    uint32_t restart = 0;                // the firmware start it belongs to (BoardState::restarts)
};

// One image of the chain, as its header names it.
struct FlashImage {
    uint32_t offset = 0; // in flash
    uint32_t length = 0;
    uint32_t programId = 0;
    uint32_t secondWord = 0;
    uint32_t linkAddress = 0;
};

const Part &flashPart();

// Whether a program id word names a program: 0 and erased flash do not.
bool namesProgram(uint32_t programId);

// What the world placed in the adapter's flash and RAM.
const FlashContents &flashContents(const Adapter &a);

// The adapter's flash, null when it has none. Programming and erasing it
// are saved when the call ends.
FlashDevice *flashOf(Adapter &a);
const FlashDevice *flashOf(const Adapter &a);

// The image the firmware is receiving; the changeable form counts as a
// change of the flash part.
const std::optional<ImageDownload> &receiving(const Adapter &a);
std::optional<ImageDownload> &changeReceiving(Adapter &a);

// The chain in flash order. It ends at a length word of 0xFFFFFFFF, at a
// length shorter than a header, and at an image that would not end inside
// the flash.
std::vector<FlashImage> imageChain(const FlashDevice &flash);

// A flash load-list entry was removed: the image its entry pointed at has
// its program id word cleared in flash, so that it stays removed when the
// list is rebuilt. Addresses outside the flash window are ignored.
void forgetFlashImage(Adapter &a, uint32_t imageAddress);

} // namespace pqdsim

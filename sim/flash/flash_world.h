// The "flash" object of an adapter in a world description:
//
//   "flash": {
//     "size": "0x100000",
//     "images": [ { "type": "functional_firmware", "id": "0x41", "version": "2.10a4",
//                   "second_word": 1, "description": "T2D2.10A4" } ],
//     "ram_programs": [ { "program_id": "0x01410100", "description": "diag", "address": "0x40000" } ]
//   }
//
// Images are chained in flash from 0x20000 in the order given; each names
// its program by "program_id" or by "type", "id" and "version", and may
// give "length" (a multiple of 4) and "link_address". RAM programs are
// loaded at their "address" (by default one after another from 0x40000).
#pragma once

#include "flash/flash.h"
#include "world/world_reader.h"

namespace pqdsim {

// Reads the adapter's flash object, when present; refuses contents that do
// not fit the flash or an adapter memory of `memorySize` bytes.
void readFlash(const WorldReader &r, uint32_t memorySize, FlashContents &contents);

} // namespace pqdsim

// Program identifiers as krvadm shows them, through the library's own
// texts, and the byte order the library reads image words in.
#pragma once

#include <cstdint>
#include <string>

#include "print/value.h"

namespace krvadm {

// The library's type name for people ("Boot Bios Firmware") and for JSON
// the word `image build --type` takes for the type ("boot_bios"; null for
// an identifier that names no program); and the version ("2.10a4").
Term programTypeName(uint32_t programId);
// Nothing for an identifier that names no program (0, 0xFFFFFFFF).
Value programVersion(uint32_t programId);
bool namesProgram(uint32_t programId);

// Tells the library that this host is the byte order it runs in, so that
// image words and program texts read as they were written.
void useHostByteOrder();

} // namespace krvadm

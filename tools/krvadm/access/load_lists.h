// The load lists of an adapter as krvadm reads and shows them.
#pragma once

#include <cstdint>

#include "korvan/firmware.h"
#include "print/report.h"

namespace krvadm {

// Reads a load list with `read` (ReadFlashLoadList, ReadRamLoadList); false,
// with the failure printed, when it could not be read. An empty list reads.
bool readList(uint64_t (*read)(uint32_t, LoadList *), uint32_t adapter, const char *what, LoadList &list);

// The entries of a list: type, program id, version, description, address.
Table listTable(const LoadList &list);

} // namespace krvadm

// The load lists of an adapter as krvadm reads and shows them: the whole
// list, however long, walked entry by entry (the library's LoadList holds
// ten).
#pragma once

#include <cstdint>
#include <vector>

#include "korvan/firmware.h"
#include "print/report.h"

namespace krvadm {

enum class ListKind { Flash, Ram };
using Entries = std::vector<LoadListEntry>;

// Reads the whole load list; false, with the failure printed, when it could
// not be read or its links do not lead back to its anchor. An empty list
// reads.
bool readList(ListKind kind, uint32_t adapter, Entries &list);

// The entries of a list: type, program id, version, description, address.
Table listTable(const Entries &list);

// The first entry of `list` with this program id; null when none.
const LoadListEntry *findProgram(const Entries &list, uint32_t programId);

// The description of an entry as text.
std::string descriptionOf(const LoadListEntry &entry);

} // namespace krvadm

// Why a link is down, as ports and show tell it: each port's link error
// counters and, for a port that is not online, the newest events of the
// adapter's event buffer about it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "access/adapter_access.h"
#include "print/report.h"

namespace krvadm {

// The adapter's event buffer, the events the adapter queued since it was
// last read. Reading it empties it, as the HBA API defines, so a command
// reads it once.
struct EventBuffer {
    std::vector<HBA_EVENTINFO> events;  // oldest first
    std::optional<std::string> failure; // why it could not be read
};
EventBuffer readEventBuffer(const Library &library, HBA_HANDLE handle);


// The fields of each port of `ports` (the adapter's, in order), to show
// beside what a command shows of it: the link error counters (none where
// the adapter keeps none) and "recent_events" (none for a port that is
// online). The event buffer, which reading empties, is read only when a port
// is not online. False when something could not be read, said on standard
// error; its fields are then none.
bool linkFields(const Library &library, const OpenAdapter &open, const std::vector<HBA_PORTATTRIBUTES> &ports,
                std::vector<Record> &out);

// The same for every port of adapter `adapter` (`label` in messages) as a
// table, with each port's state: what show adds to an adapter's attributes.
Table linkTable(Library &library, uint32_t adapter, const std::string &label, bool &ok);

} // namespace krvadm

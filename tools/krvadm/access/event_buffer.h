// The entries of an adapter's event buffer: the link events (LIP, link up
// and down, RSCN) the adapter queued, by name and by the port they concern.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvan/hba.h"

namespace krvadm {

// The event's kind as a token: "link_down", "rscn", ... ("0x1234" when it
// has no name).
std::string eventName(uint32_t code);
// The port identifier the event names; nothing for an event that names no
// port (proprietary ones).
std::optional<uint32_t> eventPort(const HBA_EVENTINFO &event);

// The newest `count` events about the port with FC id `portId`, newest
// first. On an adapter of one port every port event is about it.
std::vector<HBA_EVENTINFO> eventsAbout(const std::vector<HBA_EVENTINFO> &events, uint32_t portId, bool onlyPort,
                                       std::size_t count);

} // namespace krvadm

// Port types, states and speeds by the names the tool's output uses in
// every command, human and JSON, and in metric labels ("n_port",
// "link_down", "8g").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace krvadm {

using Name = std::pair<uint32_t, const char *>;

std::string portTypeName(uint32_t type);
std::string portStateName(uint32_t state);
// Every HBA_PORTSTATE_* value with its name.
std::span<const Name> portStates();

// The speeds of a speed mask ("2g", "4g", ...), and the one speed of a
// negotiated speed ("unknown" when none).
std::vector<std::string> speedList(uint32_t bits);
std::string speedOf(uint32_t bits);
// The nominal rate of a negotiated speed in gigabits per second; nothing
// when the mask holds no single speed.
std::optional<uint32_t> speedGigabits(uint32_t bits);

// What a port's link attributes mean only while it is online: a port that
// is not online keeps its last speed, port id and fabric name in its
// attributes, which then say nothing of a link it does not have.
bool linkUp(uint32_t portState);
// The negotiated speed ("8g"), "unknown" for a port that is not online.
std::string linkSpeedName(uint32_t portState, uint32_t speedBits);

} // namespace krvadm

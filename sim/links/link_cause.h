// Why a simulated link goes down, and the port counters each cause moves as
// the hardware moves them: a loss of signal (the cable pulled, the optic or
// the far end off), a loss of sync (a poor signal), the switch port taken
// offline (NOS/OLS received) or reset (a primitive sequence protocol
// error), a link failure of no further kind, or a cause no counter shows.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "world/model.h"

namespace pqdsim {

enum class LinkCause { LinkFailure, LossOfSignal, LossOfSync, Offline, Reset, Unknown };

// The cause's name on the command line ("loss-of-signal"); the causes by
// index, nothing past the last.
const char *linkCauseName(LinkCause cause);
std::optional<LinkCause> linkCauseAt(std::size_t index);
std::optional<LinkCause> linkCauseNamed(const std::string &name);

// Moves the counters of the adapter's port as its link going down by
// `cause` does.
void countLinkDown(Adapter &a, std::size_t port, LinkCause cause);

} // namespace pqdsim

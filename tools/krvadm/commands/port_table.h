// krvadm ports without an adapter: every port of every adapter (or of the
// adapters named) on one line each, with its link, what it reaches and the
// link errors it counted since the last reset.
#pragma once

#include <string>
#include <vector>

#include "command.h"

namespace krvadm {

struct PortTableOptions {
    std::vector<std::string> adapters; // none: every adapter
    std::vector<std::string> states;   // none: every state
};

void portTableSetup(CLI::App &command, PortTableOptions &o);
int listEveryPort(Context &context, const PortTableOptions &o);

} // namespace krvadm

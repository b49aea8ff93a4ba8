// Where the simulated adapters keep their state: the directory
// PQD_SIM_STATE names, else $XDG_STATE_HOME/pqdsim, else
// ~/.local/state/pqdsim, else (a process without a home of its own)
// /tmp/pqdsim-state-UID; a relative XDG_STATE_HOME or HOME is passed over,
// as the XDG rules say. Each world has its own directory in it, named by
// the digest of the world's text. An empty PQD_SIM_STATE keeps the state in
// the process alone. The variables are read as a set-user-ID program must
// (secure_getenv): such a program sees none of them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pqdsim::state {

// The state directory; nothing when PQD_SIM_STATE is set and empty.
std::optional<std::filesystem::path> stateDirectory();

// The directory of the world with digest `world` in `dir`, both made when
// missing and checked to be the user's own; nothing, with `error`, when
// they cannot be used or `dir` is relative (PQD_SIM_STATE may name one:
// it is refused, not taken from the working directory).
std::optional<std::filesystem::path> worldDirectory(const std::filesystem::path &dir, uint64_t world,
                                                    std::string &error);

} // namespace pqdsim::state

// Directories the simulator keeps its state and its event wire in: the
// user's own, writable by nobody else, so that no other user can plant or
// read what one process leaves for the next.
#pragma once

#include <string>

namespace pqdsim::state {

// Makes `dir` (and its missing parents, mode 0700) when it does not exist,
// then checks that it is a directory, not a link, of this user's own, that
// neither group nor others may write. False with `error` naming it.
bool privateDirectory(const std::string &dir, std::string &error);

} // namespace pqdsim::state

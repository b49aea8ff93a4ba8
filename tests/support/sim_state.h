// The simulated adapters' shared state in the tests. Every test process
// keeps it in a scratch directory of its own: PQD_SIM_STATE names it before
// anything loads a world, and the processes a test starts (krvadm, the
// clients of the common library) inherit it. So tests running side by side
// never see each other's state, nor the user's. The directory is made when
// the process starts and removed when it ends.
#pragma once

#include <filesystem>

namespace korvan::test {

// This process's state directory.
const std::filesystem::path &simStateDirectory();

} // namespace korvan::test

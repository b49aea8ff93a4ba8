// The directory of krvadm's host records in this test process
// (KRVADM_STATE_DIRECTORY, inherited by the krvadm processes a test starts).
#pragma once

#include <filesystem>

namespace korvan::test {

const std::filesystem::path &krvadmStateDirectory();

} // namespace korvan::test

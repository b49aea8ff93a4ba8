// Times as krvadm shows them: UTC, to the millisecond, 2024-05-01T12:00:00.123Z.
#pragma once

#include <chrono>
#include <string>

namespace krvadm {

std::string utcTimestamp(std::chrono::system_clock::time_point when);

} // namespace krvadm

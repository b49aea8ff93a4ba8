/*
 * Renders a time point as UTC text; the milliseconds are computed apart from the calendar fields
 * because time_t and std::tm carry nothing finer than a second.
 */
#include "print/clock_text.h"

#include <ctime>

#include <fmt/format.h>

namespace krvadm {

std::string utcTimestamp(std::chrono::system_clock::time_point when) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    return fmt::format("{}.{:03d}Z", text, static_cast<int>(millis));
}

} // namespace krvadm

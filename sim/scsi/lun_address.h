// LUN numbers as the operating system counts them and the eight-byte SAM
// LUNs targets answer to. The OS number's 16-bit groups fill the eight bytes
// two at a time, lowest group first (LUN 5 is 00 05 00 00 00 00 00 00, the
// flat-space LUN 41 2c is OS LUN 0x412c); the same exchange of groups turns
// an FCP LUN back into its OS number.
#pragma once

#include <cstdint>

namespace pqdsim {

// The FCP LUN, FCP_LUN byte 0 as the most significant byte, of an OS LUN.
constexpr uint64_t fcpLunOf(uint64_t osLun) {
    uint64_t out = 0;
    for (int group = 0; group < 4; ++group)
        out |= ((osLun >> (16 * group)) & 0xFFFF) << (48 - 16 * group);
    return out;
}

// The OS LUN of an FCP LUN.
constexpr uint64_t osLunOf(uint64_t fcpLun) { return fcpLunOf(fcpLun); }

static_assert(fcpLunOf(5) == 0x0005000000000000u);
static_assert(fcpLunOf(0x412c) == 0x412c000000000000u);
static_assert(osLunOf(fcpLunOf(0x0123456789abcdefu)) == 0x0123456789abcdefu);

} // namespace pqdsim

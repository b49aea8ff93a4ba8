// An adapter access library that overstates: for the next exchanges it is
// told of, SendFcpCmd reports more data than the caller's buffer holds, as
// a faulty access library could. Every other exchange goes to the simulator
// unchanged.
#pragma once

#include <cstdint>

namespace korvan::test {

// The next `exchanges` calls of SendFcpCmd report `extra` bytes more data
// than they were given room for.
void overstateExchanges(int exchanges, uint32_t extra);

} // namespace korvan::test

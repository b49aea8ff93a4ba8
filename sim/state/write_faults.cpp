/*
 * A process-wide countdown to one torn write: arming sets it and each counted write lowers it,
 * until the one that reaches zero writes its half and exits. The count has to come before the real
 * write, or the whole of the bytes would already be in the file.
 */
#include "state/write_faults.h"

#include <unistd.h>

#include <atomic>

namespace pqdsim::state {

namespace {
// Zero means disarmed, which is also how a process starts.
std::atomic<uint32_t> armed{0};
}

void killAtWrite(uint32_t nth) { armed = nth; }

void countWrite(int fd, uint64_t offset, std::span<const uint8_t> bytes) {
    uint32_t left = armed.load();
    // Armed with 3, the first two calls leave 2 and 1 and return; the third leaves 0 and goes on
    // to end the process.
    if (left == 0 || (armed = left - 1) != 0)
        return;
    // The half rounds down, so 7 bytes leave 3 and a single byte leaves none. The result of the
    // write is dropped because the process ends next, by _exit, which runs no exit handlers and
    // flushes no stdio buffers.
    if (!bytes.empty())
        (void)!::pwrite(fd, bytes.data(), bytes.size() / 2, static_cast<off_t>(offset));
    ::_exit(kKilledAtWrite);
}

} // namespace pqdsim::state

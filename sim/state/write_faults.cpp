/*
 * Counts the state's writes against two independent countdowns, one that kills the process and one
 * that fails the write. Each write passes through `countWrite` before it is made; a countdown that
 * reaches zero there leaves half the bytes in the file, and then either ends the process or hands
 * the caller an error.
 */
#include "state/write_faults.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace pqdsim::state {

namespace {

std::atomic<uint32_t> killAt{0}, failAt{0};

// True when the armed count falls on this write.
bool fallsHere(std::atomic<uint32_t> &armed) {
    uint32_t left = armed.load();
    // The assignment yields the stored value, so an armed count of 3 goes 3 to 2, 2 to 1 and 1 to
    // 0, and is true on the third write alone. Zero is left as it is, so a fault fires once until
    // armed again.
    return left != 0 && (armed = left - 1) == 0;
}

void writeHalf(int fd, uint64_t offset, std::span<const uint8_t> bytes) {
    // Half rounds down: 5 bytes leave 2, a single byte leaves none. The result is dropped because
    // the fault goes ahead whatever was written.
    if (!bytes.empty())
        (void)!::pwrite(fd, bytes.data(), bytes.size() / 2, static_cast<off_t>(offset));
}

} // namespace

void killAtWrite(uint32_t nth) { killAt = nth; }
void failAtWrite(uint32_t nth) { failAt = nth; }

bool countWrite(int fd, uint64_t offset, std::span<const uint8_t> bytes) {
    // Both counts are taken before either is tested, so each write lowers both; testing them in
    // one short-circuit expression would let a kill hide the write from the other count.
    bool kill = fallsHere(killAt), fail = fallsHere(failAt);
    if (!kill && !fail)
        return true;
    writeHalf(fd, offset, bytes);
    // The kill wins when both faults fall on the same write. `_exit` runs no exit handlers or
    // destructors, so nothing tidies the half-written file.
    if (kill)
        ::_exit(kKilledAtWrite);
    // Set after `writeHalf`, whose `pwrite` may itself change errno.
    errno = ENOSPC;
    return false;
}

} // namespace pqdsim::state

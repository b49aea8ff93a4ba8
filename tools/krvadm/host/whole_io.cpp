/*
 * Moves whole buffers through read, pread, write and pwrite, whose single calls may stop early.
 * transferWhole repeats the call it is given, and readResult or writeResult turns its count into
 * the answer for the caller.
 */
#include "host/whole_io.h"

#include <unistd.h>

#include <cerrno>

namespace krvadm {

namespace {

// Calls `transfer(done)` for what is left until `size` bytes are through:
// the count it returns, 0 at the end, or -1 with errno.
template <typename Transfer> ssize_t transferWhole(std::size_t size, Transfer transfer) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = transfer(done);
        if (n < 0 && errno == EINTR)
            continue;
        // The end of the file or an error discards the count so far: with 10 bytes asked for, 4
        // read and then the end, the result is 0 and not 4.
        if (n <= 0)
            return n;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

WholeRead readResult(ssize_t n, std::size_t size) {
    if (n < 0)
        return WholeRead::failed;
    // With size 0 no call is made and the count is 0 too, so size is needed to tell an empty
    // request, which is whole, from a file that ended early.
    return size != 0 && n == 0 ? WholeRead::shorter : WholeRead::whole;
}

bool writeResult(ssize_t n, std::size_t size) {
    // A call that returns 0 sets no errno, so one is supplied; after a count of -1 the errno of
    // the failed call stands.
    if (size != 0 && n == 0)
        errno = EIO;
    return size == 0 || n > 0;
}

} // namespace

WholeRead readWhole(int fd, char *into, std::size_t size) {
    // read advances the descriptor's offset itself, so only the place in the buffer moves on here.
    return readResult(transferWhole(size, [&](std::size_t done) { return ::read(fd, into + done, size - done); }),
                      size);
}

WholeRead readWholeAt(int fd, char *into, std::size_t size, off_t at) {
    return readResult(transferWhole(size,
                                    [&](std::size_t done) {
                                        // pread leaves the descriptor's offset alone, so the file
                                        // position has to move with the buffer: from offset 100
                                        // with 4 bytes done, the next call reads at 104.
                                        return ::pread(fd, into + done, size - done,
                                                       at + static_cast<off_t>(done));
                                    }),
                      size);
}

// Bytes written before a failure stay in the file; false does not mean that nothing was written.
bool writeWhole(int fd, std::string_view bytes) {
    return writeResult(transferWhole(bytes.size(),
                                     [&](std::size_t done) {
                                         return ::write(fd, bytes.data() + done, bytes.size() - done);
                                     }),
                       bytes.size());
}

bool writeWholeAt(int fd, std::string_view bytes, off_t at) {
    return writeResult(transferWhole(bytes.size(),
                                     [&](std::size_t done) {
                                         return ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                                         at + static_cast<off_t>(done));
                                     }),
                       bytes.size());
}

} // namespace krvadm

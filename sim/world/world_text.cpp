/*
 * Loads a regular file of up to 1 GiB into a string, checking the opened descriptor rather than
 * the path, so the file examined is the one read.
 */
#include "world/world_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pqdsim {

namespace {
constexpr off_t kMaxWorldFile = off_t{1} << 30;
}

bool readWorldFile(const std::string &path, std::string &text, std::string &error) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before the file type could be
    // checked.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxWorldFile) {
        error = path + ": cannot be read" +
                (fd < 0 ? std::string(" (") + std::strerror(errno) + ")"
                        : info.st_size > kMaxWorldFile ? " (larger than a world can be)" : " (not a regular file)");
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    text.assign(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    // read may deliver less than asked, so it is repeated until the size seen by fstat is reached;
    // bytes added later are not read.
    while (done < text.size()) {
        ssize_t n = ::read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Drops the unfilled NULs when the file ended early: 60 bytes read of 100 leave 60.
    text.resize(done);
    return true;
}

} // namespace pqdsim

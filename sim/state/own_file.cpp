/*
 * Opens existing state files after two looks at them, and makes fresh ones by removing the name
 * and creating it exclusively. The lstat before opening keeps a FIFO or device from being touched;
 * the fstat afterwards judges the file really opened, since the name may have changed in between.
 * Both looks share whatIsWrong(). A descriptor that fails a check is closed here; one that is
 * returned is the caller's to close.
 */
#include "state/own_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pqdsim::state {

namespace {

constexpr mode_t kFileMode = 0600;
// Should a FIFO or link appear after the first look, O_NONBLOCK keeps the open from waiting for a
// peer and O_NOFOLLOW makes it fail on the link.
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

const char *kindOf(mode_t mode) {
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

std::string refused(const std::filesystem::path &path, const std::string &what) {
    return path.string() + ": " + what +
           ", not a regular file of this user's own with one name; remove it (the simulator makes it anew)";
}

} // namespace

// An empty result means the file is acceptable. The type is tested first, so a directory is named
// as such whatever its owner or link count.
std::string whatIsWrong(const struct stat &info) {
    if (!S_ISREG(info.st_mode))
        return kindOf(info.st_mode);
    if (info.st_uid != ::geteuid())
        return "a file of another user (user id " + std::to_string(info.st_uid) + ")";
    if (info.st_nlink != 1)
        return "a file with " + std::to_string(info.st_nlink) + " names (a hard link)";
    return {};
}

int openOwnFile(const std::filesystem::path &path, int flags, struct stat &info, bool &missing, std::string &error) {
    missing = false;
    struct stat named {};
    bool exists = ::lstat(path.c_str(), &named) == 0;
    if (!exists && errno != ENOENT) {
        error = path.string() + ": cannot be looked at: " + std::strerror(errno);
        return -1;
    }
    if (exists && !whatIsWrong(named).empty()) { // never opened: a FIFO or device may block or act
        info = named;
        error = refused(path, whatIsWrong(named));
        return -1;
    }
    // O_NOATIME keeps a file that is refused exactly as it was; only its
    // owner may ask for it, which is checked once it is open.
    int fd = ::open(path.c_str(), flags | kOpenFlags | O_NOATIME, kFileMode);
    // EPERM is what O_NOATIME gives on another user's file. Opening again without it lets the
    // check after fstat report the owner instead of a bare open error.
    if (fd < 0 && errno == EPERM)
        fd = ::open(path.c_str(), flags | kOpenFlags, kFileMode);
    if (fd < 0) {
        // Only a plain open of an absent file counts as missing, and `error` is then left
        // untouched; with O_CREAT, ENOENT is an ordinary failure, such as an absent directory.
        missing = errno == ENOENT && (flags & O_CREAT) == 0;
        if (!missing)
            error = path.string() + ": cannot be opened: " + std::strerror(errno);
        return -1;
    }
    if (::fstat(fd, &info) != 0) {
        error = path.string() + ": cannot be looked at: " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (!whatIsWrong(info).empty()) {
        error = refused(path, whatIsWrong(info));
        ::close(fd);
        return -1;
    }
    return fd;
}

int makeFreshFile(const std::filesystem::path &path, std::string &error) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = path.string() + ": cannot be removed to be written anew: " + std::strerror(errno);
        return -1;
    }
    // O_EXCL makes the open fail if anything has taken the name since the unlink, so a descriptor
    // returned here is of a newly made file.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, kFileMode);
    if (fd < 0)
        error = path.string() + ": cannot be made: " + std::strerror(errno);
    return fd;
}

} // namespace pqdsim::state

// The operating system's file system: each operation is its system call.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>
#include <vector>

#include "bindings/file_system.h"

namespace korvan::cfg {

namespace {

constexpr mode_t kModeBits = 07777;

// The extended attribute names of an open file, each NUL-terminated; empty
// when the file system keeps none.
bool attributeNames(int fd, std::vector<char> &names) {
    for (;;) {
        ssize_t size = flistxattr(fd, nullptr, 0);
        if (size < 0 && (errno == ENOTSUP || errno == ENOSYS)) {
            names.clear();
            return true;
        }
        if (size < 0)
            return false;
        names.resize(static_cast<std::size_t>(size));
        ssize_t got = flistxattr(fd, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) // else the list grew in between: again
            return false;
    }
}

// The value of one attribute; false when the file has none of that name
// (errno ENODATA) or it cannot be read.
bool attributeValue(int fd, const char *name, std::vector<char> &value) {
    for (;;) {
        ssize_t size = fgetxattr(fd, name, nullptr, 0);
        if (size < 0)
            return false;
        value.resize(static_cast<std::size_t>(size));
        ssize_t got = fgetxattr(fd, name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

template <typename Fn> void forEachName(const std::vector<char> &names, Fn &&fn) {
    for (std::size_t at = 0; at < names.size();) {
        std::string_view name(names.data() + at);
        fn(name.data());
        at += name.size() + 1;
    }
}

bool listed(const std::vector<char> &names, const char *wanted) {
    bool found = false;
    forEachName(names, [&](const char *name) { found = found || std::string_view(name) == wanted; });
    return found;
}

// Makes the extended attributes of `to` those of `from`: each of `from`'s
// set unless `to` holds the same value already (a label the system gave
// it), and each that `from` lacks (an access list inherited from the
// directory) removed.
bool copyAttributes(int from, int to) {
    std::vector<char> fromNames, toNames, value, current;
    if (!attributeNames(from, fromNames) || !attributeNames(to, toNames))
        return false;
    bool ok = true;
    forEachName(fromNames, [&](const char *name) {
        if (!ok)
            return;
        if (!attributeValue(from, name, value)) {
            ok = errno == ENODATA; // gone in between: nothing to keep
            return;
        }
        if (attributeValue(to, name, current) && current == value)
            return;
        ok = fsetxattr(to, name, value.data(), value.size(), 0) == 0;
    });
    forEachName(toNames, [&](const char *name) {
        if (ok && !listed(fromNames, name))
            ok = fremovexattr(to, name) == 0 || errno == ENODATA;
    });
    return ok;
}

// The owner first (a change of owner clears the set-ID bits), then the
// attributes (an access list sets the group bits), then the mode.
int keepFileAttributes(int from, int to) {
    struct stat source {};
    if (fstat(from, &source) != 0)
        return -1;
    if (fchown(to, source.st_uid, source.st_gid) != 0) {
        struct stat own {};
        if (fstat(to, &own) != 0 || own.st_uid != source.st_uid || own.st_gid != source.st_gid)
            return -1; // the file's owner could not be kept
    }
    if (!copyAttributes(from, to))
        return -1;
    return fchmod(to, source.st_mode & kModeBits);
}

class RealFileSystem final : public FileSystem {
  public:
    int open(const char *path, int flags, mode_t mode) override { return ::open(path, flags, mode); }
    int close(int fd) override { return ::close(fd); }
    ssize_t read(int fd, void *buffer, std::size_t size) override { return ::read(fd, buffer, size); }
    ssize_t write(int fd, std::span<const iovec> parts) override {
        return ::writev(fd, parts.data(), static_cast<int>(parts.size()));
    }
    int sync(int fd) override { return ::fsync(fd); }
    int lock(int fd) override {
        int rc;
        do
            rc = flock(fd, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        return rc;
    }
    int status(int fd, struct stat &out) override { return ::fstat(fd, &out); }
    int linkStatus(const char *path, struct stat &out) override { return ::lstat(path, &out); }
    ssize_t readLink(const char *path, char *buffer, std::size_t size) override {
        return ::readlink(path, buffer, size);
    }
    int rename(const char *from, const char *to) override { return ::rename(from, to); }
    int link(const char *from, const char *to) override { return ::link(from, to); }
    int unlink(const char *path) override { return ::unlink(path); }
    int keepAttributes(int from, int to) override { return keepFileAttributes(from, to); }
};

std::atomic<FileSystem *> gSelected{nullptr};

} // namespace

FileSystem &realFileSystem() {
    static RealFileSystem real;
    return real;
}

FileSystem &fileSystem() {
    FileSystem *selected = gSelected.load(std::memory_order_acquire);
    return selected ? *selected : realFileSystem();
}

FileSystem *useFileSystem(FileSystem *replacement) {
    return gSelected.exchange(replacement, std::memory_order_acq_rel);
}

} // namespace korvan::cfg

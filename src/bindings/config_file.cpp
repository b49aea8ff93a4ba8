// Reading the driver configuration file and rewriting it through its link.
#include "bindings/config_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/root_path.h"

namespace korvan::cfg {

namespace {

// Links followed before a path is given up, as the kernel does.
constexpr int kMaxLinkHops = 40;
constexpr std::size_t kReadChunk = std::size_t{64} << 10;
constexpr mode_t kModeBits = 07777;
constexpr mode_t kTemporaryMode = 0600;
constexpr mode_t kLockMode = 0644;

std::string directoryOf(const std::string &path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A link's target as a path under the root: an absolute target is taken
// under the root, a relative one beside the link.
std::string underRoot(const std::string &linkDirectory, std::string_view target) {
    if (!target.empty() && target.front() == '/')
        return rootedPath(target);
    return linkDirectory + "/" + std::string(target);
}

std::optional<std::string> linkContent(const std::string &link, std::size_t limit) {
    std::string buffer(limit + 1, '\0');
    ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size());
    if (n < 0 || static_cast<std::size_t>(n) > limit)
        return std::nullopt; // no link, or a target longer than taken
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

// The path reached from `path` by following links, each under the root.
std::optional<std::string> resolved(std::string path) {
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0)
            return std::nullopt;
        if (!S_ISLNK(status.st_mode))
            return path;
        auto target = linkContent(path, PATH_MAX);
        if (!target)
            return std::nullopt;
        path = underRoot(directoryOf(path), *target);
    }
    return std::nullopt;
}

// The text of the regular file at `path` (no link), and its status.
bool readRegularFile(const std::string &path, std::string &text, struct stat &status) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!fd || fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::size_t>(status.st_size) > kMaxConfigSize)
        return false;
    text.clear();
    text.reserve(static_cast<std::size_t>(status.st_size));
    std::string chunk(kReadChunk, '\0');
    for (;;) {
        ssize_t n = read(fd.get(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (text.size() + static_cast<std::size_t>(n) > kMaxConfigSize)
            return false;
        text.append(chunk.data(), static_cast<std::size_t>(n));
    }
}

bool readThrough(const std::string &path, std::string &text, struct stat &status) {
    auto file = resolved(path);
    return file && readRegularFile(*file, text, status);
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void syncDirectory(const std::string &path) {
    UniqueFd dir(::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir)
        fsync(dir.get()); // the renames reach the disk; nothing to undo when it fails
}

// Waits for the editors' lock beside the link.
UniqueFd takeLock() {
    std::string path = rootedPath(kConfigFile) + std::string(kLockSuffix);
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kLockMode));
    if (!fd)
        return fd;
    int rc;
    do
        rc = flock(fd.get(), LOCK_EX);
    while (rc != 0 && errno == EINTR);
    return rc == 0 ? std::move(fd) : UniqueFd();
}

// T: the link's target under the root.
std::optional<std::string> linkTarget() {
    auto target = linkContent(rootedPath(kConfigFile), kLinkTargetMax);
    if (!target || target->empty())
        return std::nullopt;
    return underRoot(rootedPath(kConfigDirectory), *target);
}

} // namespace

UniqueFd::~UniqueFd() {
    if (fd_ >= 0)
        close(fd_);
}

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = other.release();
    }
    return *this;
}

std::optional<std::string> readConfigText() {
    std::string text;
    struct stat status {};
    if (!readThrough(rootedPath(kConfigFile), text, status))
        return std::nullopt;
    return text;
}

Rewrite::~Rewrite() {
    if (!temporaryPath_.empty())
        unlink(temporaryPath_.c_str());
}

bool Rewrite::open() {
    // The link is checked before the lock file is made, so that a regular
    // file in its place leaves the directory as it was.
    if (!linkTarget())
        return false;
    lock_ = takeLock();
    if (!lock_)
        return false;
    auto target = linkTarget(); // again: another editor may have moved the link
    if (!target || !readThrough(*target, input_, inputStatus_))
        return false;
    target_ = std::move(*target);
    return createTemporary();
}

bool Rewrite::createTemporary() {
    std::string path = target_ + std::string(kTempSuffix);
    // Whatever stands at the name (a stale file, a planted link) is removed,
    // and the new file is created exclusively, so the write goes nowhere else.
    unlink(path.c_str());
    temporary_ = UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kTemporaryMode));
    if (!temporary_)
        return false;
    temporaryPath_ = path;
    if (fchown(temporary_.get(), inputStatus_.st_uid, inputStatus_.st_gid) != 0) {
        struct stat own {};
        if (fstat(temporary_.get(), &own) != 0 || own.st_uid != inputStatus_.st_uid ||
            own.st_gid != inputStatus_.st_gid)
            return false; // the file's owner could not be kept
    }
    return fchmod(temporary_.get(), inputStatus_.st_mode & kModeBits) == 0;
}

bool Rewrite::commit(std::string_view output) {
    if (!temporary_)
        return false;
    bool written = writeAll(temporary_.get(), output) && fsync(temporary_.get()) == 0;
    if (close(temporary_.release()) != 0 || !written)
        return false;
    if (!replaceTarget())
        return false;
    temporaryPath_.clear();
    syncDirectory(target_);
    return true;
}

// T.old gets the old text and T the new one; T names a complete file at
// every moment, and on any failure it keeps the old text.
bool Rewrite::replaceTarget() {
    std::string old = target_ + std::string(kOldSuffix);
    unlink(old.c_str());
    if (link(target_.c_str(), old.c_str()) == 0)
        return rename(temporaryPath_.c_str(), target_.c_str()) == 0;
    // No second name for the old text on this file system: it is moved
    // aside, and moved back when the new text cannot take its place.
    if (rename(target_.c_str(), old.c_str()) != 0)
        return false;
    if (rename(temporaryPath_.c_str(), target_.c_str()) == 0)
        return true;
    rename(old.c_str(), target_.c_str());
    return false;
}

} // namespace korvan::cfg

/*
 * Reads a file into a FileState and later puts new text in its place by way of a temporary file
 * and a rename. readFile comes first: it settles the real path and records the text and the stat
 * data, which replaceFile uses to copy owner and mode and to notice a change made in between.
 * Errors travel back as text, with nullopt meaning success. Small owner types close descriptors
 * and remove the temporary file on every early return.
 */
#include "replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

namespace hbaconf {

namespace {

namespace fs = std::filesystem;

constexpr mode_t kNewFileMode = 0644; // every application reads the file

// The default argument is evaluated at each call, so it picks up the errno of the system call that
// just failed. Don't put other calls between the failure and this one.
std::string failure(const std::string &what, const std::string &path, int error = errno) {
    return what + " " + path + ": " + std::strerror(error);
}

// Owns one descriptor. Copying is disabled because two owners would close the same number twice.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() {
        if (fd >= 0)
            close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int release() { return std::exchange(fd, -1); }
};

// write() may take just part of the text: if it takes 6 of 10 bytes, the loop goes on with the
// other 4. Empty text succeeds without a write.
bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too; otherwise a write that makes no progress would loop forever.
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A file replaced by rename normally shows a new inode, and one edited in place a new size or
// modification time.
bool sameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The temporary file is removed unless it was renamed into place.
struct Temporary {
    // Stays empty until the file has been created, so the destructor has nothing to remove before
    // that.
    std::string path;
    bool placed = false;
    ~Temporary() {
        if (!path.empty() && !placed)
            unlink(path.c_str());
    }
};

} // namespace

std::optional<std::string> readFile(const std::string &path, FileState &state) {
    // Clears what an earlier read left, so text has a value only after a complete read.
    state = FileState{};
    std::error_code error;
    // The error is not examined here: for a missing path the else branch runs and open() reports
    // the reason. Links are resolved because a rename onto the link would replace the link itself.
    auto status = fs::symlink_status(path, error);
    if (fs::is_symlink(status)) {
        auto target = fs::canonical(path, error);
        if (error)
            return path + " is a symbolic link to a file that cannot be reached: " + error.message();
        state.path = target.string();
    } else {
        state.path = path;
    }
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang before the regular file
    // check could reject it.
    Descriptor fd(open(state.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.fd < 0) {
        if (errno == ENOENT)
            return std::nullopt; // a new file
        return failure("cannot read", state.path);
    }
    if (fstat(fd.fd, &state.info) != 0)
        return failure("cannot read", state.path);
    if (!S_ISREG(state.info.st_mode))
        return state.path + " is not a regular file";
    std::string text;
    std::array<char, 8192> buffer;
    for (;;) {
        ssize_t n = read(fd.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failure("cannot read", state.path);
        if (n == 0)
            break;
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    state.text = std::move(text);
    return std::nullopt;
}

std::optional<std::string> replaceFile(const FileState &state, std::string_view text) {
    fs::path target(state.path);
    fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // For /etc/hba.conf this is /etc/.hba.conf.XXXXXX. The directory must be the target's own, as
    // rename() cannot cross file systems.
    std::string pattern = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
    Temporary temporary;
    // mkostemp writes the chosen name over the X characters, so pattern is the real path
    // afterwards.
    Descriptor fd(mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.fd < 0)
        return failure("cannot create a temporary file in", directory.string());
    temporary.path = pattern;
    mode_t mode = state.text ? state.info.st_mode & 07777 : kNewFileMode;
    // The owner is set before the mode because a change of owner can clear the set-user-ID and
    // set-group-ID bits.
    if (state.text && fchown(fd.fd, state.info.st_uid, state.info.st_gid) != 0)
        return failure("cannot keep the owner of", state.path);
    if (fchmod(fd.fd, mode) != 0)
        return failure("cannot keep the mode of", state.path);
    // Flushed before the rename, so that after a crash the final name does not point at data that
    // never reached the disk.
    if (!writeAll(fd.fd, text) || fsync(fd.fd) != 0)
        return failure("cannot write", temporary.path);
    // Closed by hand to see its error; release() keeps the destructor from closing the number
    // again.
    if (close(fd.release()) != 0)
        return failure("cannot write", temporary.path);

    // Refuse to replace a file that someone changed since it was read.
    struct stat now {};
    // A file that has appeared since the read counts as a change, just like one that has vanished.
    bool exists = stat(state.path.c_str(), &now) == 0;
    if (exists != state.text.has_value() || (exists && !sameFile(now, state.info)))
        return state.path + " changed while it was being edited; run the command again";

    if (rename(temporary.path.c_str(), state.path.c_str()) != 0)
        return failure("cannot replace", state.path);
    temporary.placed = true;
    // The rename is a change to the directory, which needs its own flush to last through a crash.
    Descriptor dir(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0 || fsync(dir.fd) != 0)
        return failure("replaced, but cannot flush the directory", directory.string());
    return std::nullopt;
}

} // namespace hbaconf

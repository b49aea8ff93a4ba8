/*
 * Lets one process at a time update an adapter, by means of flock on a file named after its node
 * WWN. take creates the file if needed, locks it and writes the process id into it, while held
 * merely probes the lock. The lock belongs to the open descriptor inside the returned UpdateLock,
 * so the caller must keep that object for as long as the update runs.
 */
#include "host/update_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/state_directory.h"

namespace krvadm {

namespace {

constexpr const char *kLocksFolder = "locks";
constexpr mode_t kLockMode = 0600;
constexpr std::size_t kHolderLimit = 32;

std::string holderOf(int fd) {
    char text[kHolderLimit] = "";
    ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    // The text is empty when the holder has its lock but has not written its process id yet.
    std::string pid = n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' '))
        pid.pop_back();
    return pid.empty() ? std::string("another process") : "process " + pid;
}

} // namespace

bool UpdateLock::held(const NodeWwn &node) {
    std::string why;
    auto folder = existingStateFolder(kLocksFolder, why);
    if (!folder)
        return false;
    std::filesystem::path path = *folder / (wwnKey(node) + ".lock");
    korvan::Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // The probe asks for a shared lock, so two probes at once do not take each other for an
    // update. A lock file that is absent or cannot be opened counts as not held.
    return fd && ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

std::optional<UpdateLock> UpdateLock::take(const NodeWwn &node, std::string &why) {
    auto folder = stateFolder(kLocksFolder, why);
    if (!folder)
        return std::nullopt;
    std::filesystem::path path = *folder / (wwnKey(node) + ".lock");
    // The file is opened without O_TRUNC, since it may hold the process id of a running update
    // that holderOf still has to read. O_CLOEXEC keeps a program started meanwhile from inheriting
    // the descriptor and holding the lock longer.
    korvan::Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kLockMode));
    if (!fd) {
        why = "cannot open the lock " + path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        why = "the lock " + path.string() + " is not a file of this user's own; krvadm does not use it";
        return std::nullopt;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        why = errno == EWOULDBLOCK ? "another update of this adapter runs: " + holderOf(fd.get()) +
                                         " holds its lock (" + path.string() + "); wait for it to end"
                                   : "cannot lock " + path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string pid = std::to_string(::getpid()) + "\n";
    // Writing waits until the lock is held. Without the truncation, "99" and a newline written
    // over "12345" would leave "45" behind on a second line.
    if (::ftruncate(fd.get(), 0) != 0 || ::pwrite(fd.get(), pid.data(), pid.size(), 0) < 0) {
        why = "cannot write the lock " + path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return UpdateLock(std::move(fd));
}

} // namespace krvadm

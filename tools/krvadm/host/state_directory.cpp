#include "host/state_directory.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "platform/regular_file.h"

namespace krvadm {

namespace fs = std::filesystem;

namespace {

constexpr const char *kOverride = "KRVADM_STATE_DIRECTORY";
constexpr const char *kRootDirectory = "/var/lib/krvadm";
constexpr const char *kXdgState = "XDG_STATE_HOME";
constexpr const char *kHomeState = ".local/state";
constexpr const char *kName = "krvadm";
constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kRecordMode = 0600;
constexpr mode_t kOthers = S_IRWXG | S_IRWXO;

std::optional<fs::path> absolute(const char *variable, const char *given, std::string &why) {
    if (!given || !*given)
        return std::nullopt;
    if (given[0] != '/') {
        why = fmt::format("{} is {}, not an absolute path", variable, given);
        return std::nullopt;
    }
    return fs::path(given);
}

std::optional<fs::path> chosenDirectory(std::string &why) {
    if (auto given = absolute(kOverride, secure_getenv(kOverride), why))
        return given;
    if (!why.empty())
        return std::nullopt;
    if (geteuid() == 0)
        return fs::path(kRootDirectory);
    if (auto xdg = absolute(kXdgState, secure_getenv(kXdgState), why))
        return *xdg / kName;
    if (!why.empty())
        return std::nullopt;
    auto home = absolute("HOME", secure_getenv("HOME"), why);
    if (!home) {
        if (why.empty())
            why = fmt::format("neither {} nor HOME is set", kXdgState);
        return std::nullopt;
    }
    return *home / kHomeState / kName;
}

// What is wrong with a record or the directory as `st` shows it, or nothing.
std::string untrusted(const struct stat &st, bool directory) {
    if (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return directory ? "not a directory" : "not a regular file";
    if (st.st_uid != geteuid())
        return fmt::format("owned by user {}, not by you (user {})", st.st_uid, geteuid());
    if (st.st_mode & kOthers)
        return fmt::format("open to others (mode {:04o}; it should be {:04o})", st.st_mode & 07777,
                           directory ? kDirectoryMode : kRecordMode);
    if (!directory && st.st_nlink != 1)
        return fmt::format("has {} links (a record has one)", st.st_nlink);
    return {};
}

} // namespace

std::optional<fs::path> stateDirectory(std::string &why) {
    auto path = chosenDirectory(why);
    if (!path) {
        why = "no directory for krvadm's records: " + why;
        return std::nullopt;
    }
    std::error_code error;
    if (!fs::exists(fs::symlink_status(*path, error))) {
        fs::create_directories(path->parent_path(), error);
        if (mkdir(path->c_str(), kDirectoryMode) != 0 && errno != EEXIST) {
            why = fmt::format("cannot make the directory of krvadm's records {}: {}", path->string(),
                              std::strerror(errno));
            return std::nullopt;
        }
    }
    struct stat st{};
    if (lstat(path->c_str(), &st) != 0) {
        why = fmt::format("cannot reach the directory of krvadm's records {}: {}", path->string(),
                          std::strerror(errno));
        return std::nullopt;
    }
    if (S_ISLNK(st.st_mode) || !(why = untrusted(st, true)).empty()) {
        why = fmt::format("the directory of krvadm's records {} is refused: {}; move it away or set {}",
                          path->string(), S_ISLNK(st.st_mode) ? "a symbolic link" : why, kOverride);
        return std::nullopt;
    }
    return path;
}

korvan::Descriptor openRecord(const fs::path &directory, const std::string &name, int flags, std::string &why) {
    fs::path file = directory / name;
    korvan::Descriptor fd = korvan::openRegularFile(file.c_str(), flags | O_NOFOLLOW, kRecordMode);
    if (!fd) {
        int error = errno;
        why = fmt::format("{}: {}", file.string(),
                          error == ELOOP    ? "a symbolic link, refused"
                          : error == ENXIO  ? "not a regular file, refused"
                          : error == EISDIR ? "a directory, refused"
                                            : std::strerror(error));
        errno = error;
        return fd;
    }
    struct stat st{};
    if (fstat(fd.get(), &st) != 0) {
        why = fmt::format("{}: {}", file.string(), std::strerror(errno));
        return {};
    }
    if (std::string wrong = untrusted(st, false); !wrong.empty()) {
        why = fmt::format("{} is refused: {}; move it away", file.string(), wrong);
        errno = EPERM;
        return {};
    }
    return fd;
}

bool syncFile(int fd, const fs::path &name, std::string &why) {
    if (fsync(fd) == 0)
        return true;
    why = fmt::format("cannot write {} durably: {}", name.string(), std::strerror(errno));
    return false;
}

bool syncDirectory(const fs::path &directory, std::string &why) {
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok = fd >= 0 && fsync(fd) == 0;
    if (!ok)
        why = fmt::format("cannot write the directory {} durably: {}", directory.string(), std::strerror(errno));
    if (fd >= 0)
        close(fd);
    return ok;
}

} // namespace krvadm

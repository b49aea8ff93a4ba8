/*
 * Keeps small private records on disk and refuses those that another user could have planted or
 * changed. One check, soundEntry, judges folders by lstat and files by fstat on the open
 * descriptor. Writers get their folder from stateFolder, which makes what is missing, while
 * existingStateFolder only looks. Changes to a record end with a sync of its folder, because a
 * rename or removal is an entry in the folder and not in the file.
 */
#include "host/state_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "platform/descriptor.h"
#include "host/whole_io.h"

namespace krvadm {

namespace fs = std::filesystem;

namespace {

constexpr const char *kRootState = "/var/lib/krvadm";
constexpr const char *kToolFolder = "krvadm";
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kRecordMode = 0600;
// The read, write and execute bits of group and others: mode 0640 & 077 leaves 040 and is refused,
// 0600 leaves 0 and passes.
constexpr mode_t kOthersBits = 077;

// Uses errno, so it has to run before another call can change it.
std::string systemError(const std::string &what, const fs::path &path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// Expects `st` to come from lstat or from fstat on a descriptor opened with O_NOFOLLOW; a plain
// stat would hide the link that the first test looks for.
bool soundEntry(const fs::path &path, const struct stat &st, bool folder, std::string &why) {
    if (S_ISLNK(st.st_mode)) {
        why = path.string() + " is a symbolic link; krvadm keeps its records only in folders of its own";
        return false;
    }
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
        why = path.string() + (folder ? " is not a folder" : " is not a regular file");
        return false;
    }
    // A second hard link would let the same file be reached under another name. Folders are
    // exempt, as their link count commonly grows with their subfolders.
    if (!folder && st.st_nlink != 1) {
        why = path.string() + fmt::format(" has {} links (a record has one); krvadm does not trust it", st.st_nlink);
        return false;
    }
    // The effective user counts, so root too is refused a record that belongs to somebody else.
    if (st.st_uid != geteuid()) {
        why = path.string() + " belongs to user " + std::to_string(st.st_uid) + ", not to this user (" +
              std::to_string(geteuid()) + "); krvadm does not trust it";
        return false;
    }
    if ((st.st_mode & kOthersBits) != 0) {
        why = path.string() + fmt::format(" is open to other users (mode {:04o}); krvadm", st.st_mode & 07777) +
              " does not trust it: make it private (chmod go= " + path.string() + ") or remove it";
        return false;
    }
    return true;
}

// Makes one folder of the state directory (private) unless it is there,
// then checks it.
bool makeFolder(const fs::path &path, std::string &why) {
    // An existing entry of any kind gives EEXIST, even a dangling link; the check that follows
    // decides whether it is acceptable.
    if (::mkdir(path.c_str(), kFolderMode) != 0 && errno != EEXIST) {
        why = systemError("cannot make the folder", path);
        return false;
    }
    return soundFolder(path, why);
}

} // namespace

// The first match wins: KRVADM_STATE_DIR, then the fixed folder for root, then XDG_STATE_HOME,
// then HOME. Relative values of the two state variables are passed over. secure_getenv returns
// null in a process with raised privileges, such as a setuid one, so the environment cannot steer
// it there.
fs::path stateRoot() {
    const char *chosen = secure_getenv("KRVADM_STATE_DIR");
    if (chosen && chosen[0] == '/')
        return chosen;
    if (geteuid() == 0)
        return kRootState;
    const char *state = secure_getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return fs::path(state) / kToolFolder;
    const char *home = secure_getenv("HOME");
    return fs::path(home && home[0] ? home : "/") / ".local" / "state" / kToolFolder;
}

bool soundFolder(const fs::path &path, std::string &why) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        why = systemError("cannot look at", path);
        return false;
    }
    return soundEntry(path, st, true, why);
}

std::optional<fs::path> stateFolder(const fs::path &relative, std::string &why) {
    fs::path root = stateRoot();
    // Not examined: if a parent is still missing, the mkdir in makeFolder fails and gives the
    // reason.
    std::error_code error;
    // The folders above the state directory are the user's (or the
    // system's) own; they are made with the usual modes.
    fs::create_directories(root.parent_path(), error);
    fs::path path = root;
    if (!makeFolder(path, why))
        return std::nullopt;
    // Each level is made and checked before the next is entered: for updates/20000000c9000001
    // first updates, then the folder in it. An unsound level ends the walk, so nothing is made
    // beneath it.
    for (const fs::path &part : relative) {
        path /= part;
        if (!makeFolder(path, why))
            return std::nullopt;
    }
    return path;
}

std::optional<fs::path> existingStateFolder(const fs::path &relative, std::string &why) {
    why.clear();
    fs::path path = stateRoot();
    // A missing folder returns false with `why` still empty, which is how callers tell absence
    // from refusal.
    auto check = [&](const fs::path &p) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) {
            if (errno != ENOENT)
                why = systemError("cannot look at", p);
            return false;
        }
        return soundEntry(p, st, true, why);
    };
    if (!check(path))
        return std::nullopt;
    for (const fs::path &part : relative)
        if (!check(path /= part))
            return std::nullopt;
    return path;
}

std::optional<std::string> readRecord(const fs::path &path, std::size_t limit, std::string &why) {
    why.clear();
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO. The checks
    // below use this descriptor, so they describe the very file that is read, even if the name is
    // changed meanwhile.
    korvan::Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        if (errno == ENOENT)
            return std::nullopt;
        if (errno == ELOOP)
            why = path.string() + " is a symbolic link; krvadm does not follow links to its records";
        else
            why = systemError("cannot open", path);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        why = systemError("cannot look at", path);
        return std::nullopt;
    }
    if (!soundEntry(path, st, false, why))
        return std::nullopt;
    // Checked before the buffer is allocated, so a huge file costs no memory. A file of exactly
    // `limit` bytes is accepted.
    if (static_cast<std::size_t>(st.st_size) > limit) {
        why = path.string() + " is larger (" + std::to_string(st.st_size) + " bytes) than such a record can be (" +
              std::to_string(limit) + "); it is damaged";
        return std::nullopt;
    }
    std::string contents(static_cast<std::size_t>(st.st_size), '\0');
    WholeRead read = readWhole(fd.get(), contents.data(), contents.size());
    if (read != WholeRead::whole) {
        why = read == WholeRead::shorter ? path.string() + " got shorter while it was read"
                                         : systemError("cannot read", path);
        return std::nullopt;
    }
    return contents;
}

bool writeRecord(const fs::path &path, std::string_view contents, std::string &why) {
    fs::path folder = path.parent_path();
    // The name is fixed, so one left by an interrupted write is removed first; O_EXCL would
    // otherwise refuse to create the file.
    fs::path temporary = folder / ("." + path.filename().string() + ".new");
    ::unlink(temporary.c_str());
    korvan::Descriptor fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kRecordMode));
    if (!fd) {
        why = systemError("cannot write", temporary);
        return false;
    }
    // The data must be on disk before the rename, or a crash could leave the record's name on an
    // incomplete file. A failure up to here leaves the old record untouched.
    if (!writeWhole(fd.get(), contents) || ::fsync(fd.get()) != 0 || !fd.close()) {
        why = systemError("cannot write", temporary);
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        why = systemError("cannot put in place", path);
        ::unlink(temporary.c_str());
        return false;
    }
    // False from this step means that the new contents are already in place but may not survive a
    // crash.
    return syncFolder(folder, why);
}

korvan::Descriptor openRecord(const fs::path &path, int flags, std::string &why) {
    // The mode matters only when `flags` holds O_CREAT and the file is new; an existing record
    // keeps its mode and is judged by it below.
    korvan::Descriptor fd(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, kRecordMode));
    if (!fd) {
        // ENXIO comes from opening a FIFO for writing only while nobody reads it, or from a
        // socket; EISDIR comes from opening a folder for writing.
        why = errno == ELOOP ? path.string() + " is a symbolic link; krvadm does not follow links to its records"
              : errno == ENXIO || errno == EISDIR ? path.string() + " is not a regular file"
                                                  : systemError("cannot open", path);
        return fd;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        why = systemError("cannot look at", path);
        return {};
    }
    if (!soundEntry(path, st, false, why))
        return {};
    return fd;
}

bool syncFolder(const fs::path &folder, std::string &why) {
    korvan::Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || ::fsync(fd.get()) != 0) {
        why = systemError("cannot sync the folder", folder);
        return false;
    }
    return true;
}

bool removeRecord(const fs::path &path, std::string &why) {
    std::error_code error;
    // fs::remove returns false without an error when nothing is there, so only a real error fails.
    // The folder is synced in that case too.
    if (!fs::remove(path, error) && error) {
        why = "cannot remove " + path.string() + ": " + error.message();
        return false;
    }
    return syncFolder(path.parent_path(), why);
}

} // namespace krvadm

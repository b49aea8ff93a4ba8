/*
 * Creates a directory from its deepest existing parent downwards, then checks what really stands
 * at the path, since creation also accepts something already there.
 */
#include "state/private_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pqdsim::state {

namespace {

constexpr mode_t kPrivate = 0700;

bool makeWithParents(const std::string &dir) {
    if (::mkdir(dir.c_str(), kPrivate) == 0 || errno == EEXIST)
        return true;
    if (errno != ENOENT)
        return false;
    // Only a missing parent gets here; the recursion ends at a path without a slash or directly
    // under the root.
    std::size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return false;
    return makeWithParents(dir.substr(0, slash)) && (::mkdir(dir.c_str(), kPrivate) == 0 || errno == EEXIST);
}

} // namespace

bool privateDirectory(const std::string &dir, std::string &error) {
    if (dir.empty() || !makeWithParents(dir)) {
        error = dir + ": " + (dir.empty() ? "no directory named" : std::strerror(errno));
        return false;
    }
    struct stat info {};
    // lstat does not follow a link, so a link fails the directory test.
    if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error = dir + ": not a directory of this user's own that only this user can write";
        return false;
    }
    return true;
}

} // namespace pqdsim::state

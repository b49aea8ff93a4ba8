/*
 * Ties a temporary directory to the lifetime of an object: the constructor makes it under a fresh
 * random name or throws, and the destructor deletes the whole tree. A constructor that throws
 * leaves nothing behind, as the destructor then does not run.
 */
#include "host/scratch_directory.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

namespace krvadm {

namespace {

constexpr const char *kVariable = "TMPDIR";
constexpr const char *kDefault = "/tmp";
constexpr const char *kRandomPart = ".XXXXXX";

} // namespace

ScratchDirectory::ScratchDirectory(const std::string &prefix, const std::string &purpose) {
    const char *given = secure_getenv(kVariable);
    // An empty TMPDIR counts as unset, and the flag also picks the wording of the failure.
    bool fromVariable = given && *given;
    std::string parent = fromVariable ? given : kDefault;
    std::string pattern = parent + "/" + prefix + kRandomPart;
    if (!mkdtemp(pattern.data())) {
        // Copied at once, since building the message may change errno.
        int error = errno;
        throw std::runtime_error(
            fromVariable
                ? fmt::format("cannot make a temporary directory {} in {}, which {} names: {}; set {} to a directory "
                              "with room that you may write in, or unset it for {}",
                              purpose, parent, kVariable, std::strerror(error), kVariable, kDefault)
                : fmt::format("cannot make a temporary directory {} in {}: {}; set {} to a directory with room that "
                              "you may write in",
                              purpose, parent, std::strerror(error), kVariable));
    }
    // mkdtemp has replaced the X's in place, so this is the real name.
    path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    // The error code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace krvadm

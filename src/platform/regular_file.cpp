/*
 * Opens first and checks the type on the descriptor itself, so the file examined is the one the
 * caller gets.
 */
#include "platform/regular_file.h"

#include <sys/stat.h>

#include <cerrno>

namespace korvan {

namespace {

constexpr int kNeverWaits = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

} // namespace

Descriptor openRegularFile(const char *path, int flags, mode_t mode, int at) {
    if (!path) {
        errno = EFAULT;
        return {};
    }
    Descriptor file(::openat(at, path, flags | kNeverWaits, mode));
    if (!file)
        return file;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        return {};
    if (!S_ISREG(status.st_mode)) {
        // Closed before errno is set, since a close could change errno.
        file.reset();
        errno = S_ISDIR(status.st_mode) ? EISDIR : ENXIO;
    }
    return file;
}

std::FILE *openRegularStream(const char *path) {
    Descriptor file = openRegularFile(path, O_RDONLY);
    if (!file)
        return nullptr;
    // The stream owns the descriptor only once this succeeds; otherwise the local object still
    // closes it.
    std::FILE *stream = ::fdopen(file.get(), "rb");
    if (stream)
        file.release();
    return stream;
}

} // namespace korvan

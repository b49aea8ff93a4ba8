/*
 * Walks a directory by stepping through variable-length records in the caller's buffer, refilling
 * it once all are consumed. Entry names point into that buffer, so a refill overwrites them.
 */
#include "platform/directory_reader.h"

#include <dirent.h>

#include <cstring>

namespace korvan {

Descriptor openDirectory(const char *path, int at) {
    return Descriptor(::openat(at, path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
}

bool DirectoryReader::next(DirectoryEntry &entry) {
    if (at_ >= filled_) {
        if (ended_)
            return false;
        ssize_t n = ::getdents64(directory_, buffer_.data(), buffer_.size());
        // Zero is the end and a negative value an error; both are remembered, so later calls read
        // nothing.
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        filled_ = static_cast<std::size_t>(n);
        at_ = 0;
    }
    const auto *record = reinterpret_cast<const struct dirent64 *>(buffer_.data() + at_);
    if (record->d_reclen == 0) { // never from a sound file system; ends the walk rather than loop
        ended_ = true;
        filled_ = 0;
        return false;
    }
    at_ += record->d_reclen;
    entry.name = record->d_name;
    entry.type = record->d_type;
    return true;
}

} // namespace korvan

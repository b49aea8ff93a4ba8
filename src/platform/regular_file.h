// Opening a file that must be a regular file, so that nothing planted at its
// name (a FIFO, a device such as /dev/urandom, a socket, a directory) can
// block the caller or feed it without end: the open never waits (it is made
// with O_NONBLOCK, and O_CLOEXEC and O_NOCTTY), and whatever it opened must
// be a regular file. The descriptor stays non-blocking, which changes
// nothing for a regular file.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstdio>

#include "platform/descriptor.h"

namespace korvan {

// Opens `path`, relative to the directory `at` (AT_FDCWD: the working
// directory; an absolute path ignores it), with `flags` giving the access
// mode and creation flags (O_RDONLY, O_RDWR | O_CREAT, ...) and `mode` the
// permissions of a file it creates. An invalid descriptor with errno set on
// failure: the open's own, or EISDIR for a directory and ENXIO for any other
// file that is not a regular one.
Descriptor openRegularFile(const char *path, int flags, mode_t mode = 0, int at = AT_FDCWD);

// openRegularFile for reading, as a binary stdio stream; null with errno set
// on failure.
std::FILE *openRegularStream(const char *path);

} // namespace korvan

// The file system as the configuration engine sees it: the few operations
// it makes on the driver configuration file, its lock, its temporary and
// old files and the links to it. The engine calls nothing else of the
// operating system for its files. One implementation is in force at a time:
// the real one (the operating system's calls, unchanged) unless another was
// selected. Paths are NUL-terminated; every operation answers as its system
// call does: -1 (and errno) on failure.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <span>

#include "platform/descriptor.h"

namespace korvan::cfg {

// The most parts one write takes (the least IOV_MAX that POSIX allows).
inline constexpr std::size_t kMaxWriteParts = 1024;

class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // open(2): flags and mode as there; a descriptor of this file system.
    virtual int open(const char *path, int flags, mode_t mode) = 0;
    virtual int close(int fd) = 0;
    virtual ssize_t read(int fd, void *buffer, std::size_t size) = 0;
    // writev(2): the parts in order, at most kMaxWriteParts of them.
    virtual ssize_t write(int fd, std::span<const iovec> parts) = 0;
    // fsync(2).
    virtual int sync(int fd) = 0;
    // An exclusive advisory lock on the open file, waited for (flock(2)).
    virtual int lock(int fd) = 0;
    // fstat(2) and lstat(2).
    virtual int status(int fd, struct stat &out) = 0;
    virtual int linkStatus(const char *path, struct stat &out) = 0;
    // readlink(2): the length of the target put in `buffer`.
    virtual ssize_t readLink(const char *path, char *buffer, std::size_t size) = 0;
    virtual int rename(const char *from, const char *to) = 0;
    virtual int link(const char *from, const char *to) = 0;
    virtual int unlink(const char *path) = 0;
    // Gives the open file `to` the owner, the extended attributes (access
    // lists and security labels among them) and the mode of `from`; fails
    // when any of them cannot be given.
    virtual int keepAttributes(int from, int to) = 0;
};

// The file system in force.
FileSystem &fileSystem();

// Puts `replacement` in force (nullptr: the real one again) and returns the
// one it replaces. For tests and the fuzzer, while no operation runs.
FileSystem *useFileSystem(FileSystem *replacement);

// The operating system's own file system.
FileSystem &realFileSystem();

// A descriptor of the file system in force, closed when it goes.
struct FileSystemClose {
    int operator()(int fd) const { return fileSystem().close(fd); }
};
using OpenFile = BasicDescriptor<FileSystemClose>;

} // namespace korvan::cfg

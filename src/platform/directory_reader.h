// Reading a directory's entries in the order the file system lists them, a
// block of entries per system call into a buffer the caller gives, so that
// reading a directory costs no allocation and as few calls as its size
// needs.
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/descriptor.h"

namespace korvan {

// Opens the directory `path` (relative to `at`) for reading its entries; it
// never waits and refuses anything but a directory. Invalid on failure.
Descriptor openDirectory(const char *path, int at = AT_FDCWD);

struct DirectoryEntry {
    std::string_view name;
    unsigned char type; // a d_type value: DT_BLK, DT_LNK, ... DT_UNKNOWN
};

class DirectoryReader {
  public:
    // Reads the open directory `directory`, which stays the caller's, into
    // `buffer` (at least a few hundred bytes, aligned for 64-bit words).
    DirectoryReader(int directory, std::span<std::byte> buffer) : directory_(directory), buffer_(buffer) {}

    // The next entry; false at the end of the directory and after a read
    // error. The entry's name lasts until the next call.
    bool next(DirectoryEntry &entry);

  private:
    int directory_;
    std::span<std::byte> buffer_;
    std::size_t filled_ = 0, at_ = 0;
    bool ended_ = false;
};

} // namespace korvan

// Reading a small configuration file and replacing it safely: the new text goes
// to a temporary file in the same directory with the old file's mode and owner,
// is flushed to disk, and is renamed over the old file, so a reader sees either
// the old file or the new one, never a part.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

namespace hbaconf {

struct FileState {
    std::string path;            // the file itself: a symbolic link is followed to its target
    std::optional<std::string> text; // nullopt when the file does not exist
    struct stat info {};         // as read, when it exists
};

// Reads 'path'; returns the reason on failure (unreadable, not a regular file).
std::optional<std::string> readFile(const std::string &path, FileState &state);

// Replaces the file read into 'state' with 'text' (creates it, mode 0644, when it
// did not exist); returns the reason on failure, in which case the file is as it was.
std::optional<std::string> replaceFile(const FileState &state, std::string_view text);

} // namespace hbaconf

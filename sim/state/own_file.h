// The files of the saved state, opened so that nothing planted at their
// names can block the simulator or have its bytes overwritten: never a
// link followed, never a FIFO or device opened, only a regular file of the
// user's own with one name.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace pqdsim::state {

// Opens the file at `path` with `flags` (O_RDWR, say, with O_CREAT to make
// it when missing) after checking what is there; the descriptor and its
// `info`, or -1 with `error` naming the file and what to do (and `info`
// of what is there, when that is refused). `missing` is set instead when
// the file does not exist and `flags` do not make it.
int openOwnFile(const std::filesystem::path &path, int flags, struct stat &info, bool &missing, std::string &error);

// Makes `path` anew (whatever was at the name is removed first, as a name
// for a file being written is), empty, for reading and writing; -1 with
// `error`.
int makeFreshFile(const std::filesystem::path &path, std::string &error);

// What is wrong with a file of this `info` as a file of the state, or
// nothing: "a FIFO", "a file of another user (user id 7)", "a file with 2
// names (a hard link)".
std::string whatIsWrong(const struct stat &info);

} // namespace pqdsim::state

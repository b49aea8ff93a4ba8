// The directory of the records krvadm keeps on the host (update journals,
// histories, backups): /var/lib/krvadm for root, $XDG_STATE_HOME/krvadm
// otherwise (~/.local/state/krvadm when XDG_STATE_HOME is unset or not an
// absolute path); KRVADM_STATE_DIR, an absolute path, names another
// (for tests, or a system that keeps its state elsewhere). Its folders and files are private (0700, 0600) and the
// user's own; each record is written durably (the file, then its directory,
// synced) and read only when it is a regular file of the user's own that
// nobody else may write or read, never through a link.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/descriptor.h"

namespace krvadm {

// The state directory itself; not made.
std::filesystem::path stateRoot();

// The folder `relative` of the state directory ("updates/20000000c9000001"),
// made with its parents where missing; nothing, with `why` said, when it
// cannot be made or a folder on the way is a link, another user's, or open
// to others.
std::optional<std::filesystem::path> stateFolder(const std::filesystem::path &relative, std::string &why);

// The folder when it exists and is sound; nothing (and `why` empty) when it
// does not exist, nothing with `why` said when it is not to be trusted.
std::optional<std::filesystem::path> existingStateFolder(const std::filesystem::path &relative, std::string &why);

// The contents of the record at `path`, of at most `limit` bytes; nothing
// with `why` empty when there is none, nothing with `why` said when it is
// refused (a link, not a regular file, another user's, open to others,
// larger than `limit`, unreadable).
std::optional<std::string> readRecord(const std::filesystem::path &path, std::size_t limit, std::string &why);

// Replaces the record at `path` by `contents` durably (a private file
// beside it, synced, renamed over it, the folder synced); false with `why`.
bool writeRecord(const std::filesystem::path &path, std::string_view contents, std::string &why);

// Opens the record at `path` with `flags` (O_RDWR | O_CREAT, ...; made
// 0600), for a record kept open, locked and appended to: never through a
// link, never blocking, and checked as readRecord checks it, with one link.
// An invalid descriptor with `why` said otherwise.
korvan::Descriptor openRecord(const std::filesystem::path &path, int flags, std::string &why);

// Syncs `folder` after a record was made or renamed in it; false with `why`.
bool syncFolder(const std::filesystem::path &folder, std::string &why);

// Removes the record (or an empty folder) at `path` and syncs its folder;
// a record that is not there counts as removed. False with `why`.
bool removeRecord(const std::filesystem::path &path, std::string &why);

// Whether the folder at `path` (already open or not) can be trusted: a real
// folder of the user's own, closed to others. `why` says when not.
bool soundFolder(const std::filesystem::path &path, std::string &why);

} // namespace krvadm

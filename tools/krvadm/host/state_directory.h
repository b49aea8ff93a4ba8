// The directory of the records krvadm keeps on the host (journals,
// histories): /var/lib/krvadm for root, $XDG_STATE_HOME/krvadm otherwise
// (~/.local/state/krvadm when it is unset); KRVADM_STATE_DIRECTORY, an
// absolute path, names another. Every record lives in it, opened through
// openRecord, so that nothing planted at a record's name is trusted.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/descriptor.h"

namespace krvadm {

// The directory, made (mode 0700, with its parents) when missing; nothing,
// with `why` said, when it cannot be made or is not the user's own private
// directory (a link, another owner, open to group or others).
std::optional<std::filesystem::path> stateDirectory(std::string &why);

// Opens the record `name` of `directory` with `flags` (O_RDWR | O_CREAT, ...;
// created with mode 0600): it must be a regular file of the user's own, with
// one link, closed to group and others, not a link. An invalid descriptor,
// with `why` said, otherwise or when missing (errno ENOENT then).
korvan::Descriptor openRecord(const std::filesystem::path &directory, const std::string &name, int flags,
                              std::string &why);

// Makes a record written durably: the file's data, then the directory's
// entry. False, with `why` said, when either sync fails.
bool syncFile(int fd, const std::filesystem::path &name, std::string &why);
bool syncDirectory(const std::filesystem::path &directory, std::string &why);

} // namespace krvadm

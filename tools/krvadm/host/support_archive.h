// The support archive written with libarchive (no program found on the
// search path runs): every regular file and folder under a staging folder
// of the tool's own, as a gzip-compressed tar, owned by root in the
// archive, written to a private temporary file beside the archive that
// replaces the archive's name only once it is complete and synced, and
// removed when anything fails.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace krvadm {

// Packs `folder` of `staging` into `archive`; why it could not, or nothing.
std::optional<std::string> writeSupportArchive(const std::filesystem::path &staging, const std::string &folder,
                                               const std::filesystem::path &archive);

} // namespace krvadm

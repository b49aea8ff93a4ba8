// Backups of an adapter's firmware: every image of its flash load list as
// an image file (with its own header and checksums, as the adapter keeps
// it) and its wakeup parameters, in a folder with a manifest that names
// each file with its SHA-256. krvadm makes one before each update under
// backups/NODE_WWN/ of the state directory and keeps the last few of each
// adapter (kKeptBackups unless told otherwise); krvadm firmware --backup
// DIR writes one where the administrator says.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/update_journal.h"
#include "korvan/firmware.h"

namespace krvadm {

inline constexpr std::size_t kKeptBackups = 5;

struct BackupImage {
    ImageId id{};
    std::string bytes;
};

struct FirmwareBackup {
    NodeWwn node{};
    std::string taken; // UTC
    WakeupParms wakeup{};
    std::vector<BackupImage> images; // in load-list order
};

// Writes the backup into `folder` (made private where missing; it must
// not hold a backup already); false with `why`.
bool saveBackup(const FirmwareBackup &backup, const std::filesystem::path &folder, std::string &why);

// The backup in `folder`, each file checked against the manifest; nothing
// with `why`.
std::optional<FirmwareBackup> loadBackup(const std::filesystem::path &folder, std::string &why);

// Saves the backup as the adapter's newest under the state directory and
// removes all but the last `keep`; its folder, nothing with `why`.
std::optional<std::filesystem::path> keepBackup(const FirmwareBackup &backup, std::size_t keep, std::string &why);

// The adapter's newest kept backup; nothing with `why` (empty when there
// is none).
std::optional<std::filesystem::path> newestBackup(const NodeWwn &node, std::string &why);

} // namespace krvadm

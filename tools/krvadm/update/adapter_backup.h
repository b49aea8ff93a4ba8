// A backup read from an adapter through the memory dump the load-list
// reading uses (each image of the flash load list, whole, and the wakeup
// parameters), and put back: every image the flash lacks by the relative
// download, then the wakeup parameters as they were.
#pragma once

#include <optional>
#include <string>

#include "host/firmware_backup.h"
#include "update/adapter_images.h"
#include "update/update_run.h"

namespace krvadm {

std::optional<FirmwareBackup> readAdapterBackup(const AdapterImages &adapter, std::string &why);

// Restores the backup, as sendRelative runs.
RunOutcome restoreBackup(uint32_t adapter, const FirmwareBackup &backup, UpdateRecord &journal, const Ask &ask,
                       const DownloadFeedback &feedback, std::string &failure);

} // namespace krvadm

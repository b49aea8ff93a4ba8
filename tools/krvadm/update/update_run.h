// Sends what a plan says to an adapter, recording each step in the update
// journal first: the relative images one by one (making room by freeing
// only images the wakeup parameters do not name, never the running image,
// the factory image only when the administrator agrees), or the absolute
// image whole. The library's download entry points do the writing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/update_journal.h"
#include "korvan/firmware.h"
#include "update/update_plan.h"

namespace krvadm {

struct DownloadFeedback {
    StatusCallback status = nullptr;
    ProgressCallback progress = nullptr;
};

// Asks the administrator a question; true for yes.
using Ask = std::function<bool(const std::string &question)>;

// One relative image to send: its id and bytes.
struct SentImage {
    uint32_t programId = 0;
    uint32_t secondWord = 0;
    std::string bytes;
};

// The result of a run that stopped before or between downloads for a
// reason `failure` says (no room that may be made, a journal that cannot
// be written).
inline constexpr uint32_t kRunStopped = 0xFFFFFFFFu;

// What a run did: its result (0, kRunStopped, or the failure code of the
// download that failed), and whether it changed the adapter at all (a
// download refused for its file or its fit leaves it untouched).
struct RunOutcome {
    uint32_t code = 0;
    bool touched = false;
};

// Sends the images by relative downloads. With `keepListed` (a resumed
// update, a rollback) an image the flash lists already, whole, is only
// named in the wakeup parameters, not sent again.
RunOutcome sendRelative(uint32_t adapter, const std::vector<SentImage> &images, bool keepListed,
                        UpdateRecord &journal, const Ask &ask, const DownloadFeedback &feedback,
                        std::string &failure);

// Runs the plan; `resumed` as keepListed.
RunOutcome runPlan(uint32_t adapter, const UpdatePlan &plan, const UpdateImage &image, bool resumed,
                   UpdateRecord &journal, const Ask &ask, const DownloadFeedback &feedback, std::string &failure);

} // namespace krvadm

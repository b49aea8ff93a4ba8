// What an update will do, said before any write: the adapter's firmware
// now and after, the method, the images and flash regions it erases or
// replaces, warnings (a downgrade, the same version, a cut in an absolute
// download), and a refusal of an image the adapter cannot run.
//
// An absolute image based at 0x20000 is its chain of relative images: each
// is sent with the relative download, so that the running image stays
// usable until the new one is whole. The absolute download serves only
// where no relative path exists (an image based at 0, or a chain that is
// not sound) or when asked for (--absolute).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "print/report.h"
#include "update/adapter_images.h"
#include "update/update_image.h"

namespace krvadm {

enum class UpdateMethod { Relative, Absolute };

struct UpdatePlan {
    UpdateMethod method = UpdateMethod::Relative;
    std::vector<PieceImage> sends;     // relative: the images sent, in order
    std::optional<uint32_t> running;   // the functional firmware it runs now
    std::optional<uint32_t> runs;      // the one it should run after
    std::vector<std::string> erased;   // images and regions erased or replaced
    std::vector<std::string> warnings;
    std::optional<std::string> refusal; // why nothing may be written
};

// `absolute`: --absolute was given.
UpdatePlan planUpdate(const UpdateImage &image, const AdapterImages &adapter, bool absolute);

// The method's name: "relative" or "absolute".
const char *methodName(UpdateMethod method);

// "0x02412211 (2.20a1)".
std::string programWords(uint32_t programId);

// The plan as a record and tables, for people and JSON; `adapter` names
// the adapter ("adapter 0 (Korvan-KV4100-1)").
void addPlan(Report &report, const UpdatePlan &plan, const UpdateImage &image, const std::string &adapter);

} // namespace krvadm

// The boot BIOS report: which boot BIOS images of the flash load list the
// wakeup parameters name.
#include "firmware/image_file.h"

using namespace korvan::firmware;

namespace {

constexpr uint32_t kFailureKinds = KORVAN_ERR_KIND_MASK;

bool isFailureCode(uint32_t result) { return (result & kFailureKinds) != 0; }

} // namespace

extern "C" int32_t IsBootBiosEnabled(uint32_t adapter, BootBiosReport *report) {
    if (!report)
        return KORVAN_BOOT_BIOS_NONE;
    LoadList list{};
    if (ReadFlashLoadList(adapter, &list) != KORVAN_DIAG_OK)
        return KORVAN_BOOT_BIOS_NONE;
    int32_t result = KORVAN_BOOT_BIOS_NONE;
    report->enabledCount = 0;
    report->disabledCount = 0;
    uint32_t reported = 0;
    for (uint32_t i = 0; i < list.count; ++i) {
        const ImageId image = list.entries[i].imageId;
        if (!namesProgram(image.programId) || programType(image.programId) != KORVAN_TYPE_BOOT_BIOS)
            continue;
        uint32_t named = IsWakeupImage(adapter, image);
        if (isFailureCode(named))
            return KORVAN_BOOT_BIOS_NONE; // the wakeup record could not be read: nothing to tell
        BootBiosEntry &entry = report->entries[reported++];
        entry = BootBiosEntry{image, static_cast<uint8_t>(named ? 1 : 0)};
        if (named) {
            ++report->enabledCount;
            result = KORVAN_BOOT_BIOS_ENABLED;
        } else {
            ++report->disabledCount;
            result = KORVAN_BOOT_BIOS_DISABLED;
        }
    }
    return result;
}

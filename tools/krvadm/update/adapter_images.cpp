#include "update/adapter_images.h"


#include "access/library.h"
#include "command.h"
#include "failure.h"

namespace krvadm {

const LoadListEntry *AdapterImages::running() const {
    for (const LoadListEntry &e : ram)
        if (KORVAN_PROGRAM_TYPE(e.imageId.programId) == KORVAN_TYPE_FUNCTIONAL_FIRMWARE)
            return &e;
    return nullptr;
}

const ImageId *wakeupSlot(const WakeupParms &w, uint32_t type) {
    switch (type) {
    case KORVAN_TYPE_FUNCTIONAL_FIRMWARE:
        return &w.functionalFirmware;
    case KORVAN_TYPE_BOOT_BIOS:
        return &w.bootBios;
    case KORVAN_TYPE_HLI1_OVERLAY:
        return &w.hli1Overlay;
    case KORVAN_TYPE_HLI2_OVERLAY:
        return &w.hli2Overlay;
    default:
        return nullptr;
    }
}

bool AdapterImages::named(uint32_t programId) const {
    const ImageId *slot = wakeupSlot(wakeup, KORVAN_PROGRAM_TYPE(programId));
    return slot && slot->programId == programId;
}

std::optional<AdapterImages> readAdapterImages(uint32_t adapter) {
    AdapterImages images;
    images.adapter = adapter;
    if (!readList(ListKind::Flash, adapter, images.flash) || !readList(ListKind::Ram, adapter, images.ram))
        return std::nullopt;
    if (uint32_t code = adapterCalls().ReadWakeupParms(adapter, &images.wakeup)) {
        fail("reading the wakeup parameters failed: " + failureText(code));
        return std::nullopt;
    }
    images.family = adapterCalls().AdapterFamily(adapter);
    uint32_t sram = 0, second = 0;
    if (adapterCalls().GetMaxSramSize(adapter, &sram, &second) == KORVAN_DIAG_OK)
        images.memory = sram;
    return images;
}

} // namespace krvadm

// The wakeup parameters: region 4 of the adapter configuration, read, built
// from an absolute image's embedded images, tested, updated and written.
#include <array>
#include <cstring>

#include "diag/mailbox.h"
#include "firmware/image_file.h"

using namespace korvan::firmware;
using korvan::diag::Mailbox;
namespace command = korvan::diag::command;

// Keeps the adapter's wakeup record in step with its images by moving it as one block of raw
// bytes, so both sizes are pinned here. ReadWakeupParms fetches the record, slotOf picks the
// member that belongs to a program type, and writeRecord sends the whole record back. Because a
// write replaces every slot, the functions that change one slot read first and give up if the read
// fails. BuildWakeupParms fills a record from an image file instead, and UpdateAbsWakeupParms
// writes a record the caller supplies.
static_assert(sizeof(WakeupParms) == KORVAN_WAKEUP_SIZE);
static_assert(sizeof(ImageId) == 8);

namespace {


// The slot of each program type that has one.
ImageId *slotOf(WakeupParms &parms, uint32_t type) {
    // The result points into the caller's record, so writing through it edits that record. A type
    // without a slot gives null, which callers must test.
    switch (type) {
    case KORVAN_TYPE_FUNCTIONAL_FIRMWARE:
        return &parms.functionalFirmware;
    case KORVAN_TYPE_BOOT_BIOS:
        return &parms.bootBios;
    case KORVAN_TYPE_HLI1_OVERLAY:
        return &parms.hli1Overlay;
    case KORVAN_TYPE_HLI2_OVERLAY:
        return &parms.hli2Overlay;
    default:
        return nullptr;
    }
}

// The configuration update that writes a whole record to region 4.
uint32_t writeRecord(uint32_t adapter, const WakeupParms &parms) {
    Mailbox mailbox(command::kWakeupWrite);
    mailbox.word(1, KORVAN_MBX_SELECT_CONFIG)
        .word(2, korvan::diag::regionWord(KORVAN_WAKEUP_REGION, KORVAN_WAKEUP_SIZE))
        .word(4, KORVAN_WAKEUP_SIZE)
        .data({reinterpret_cast<const uint8_t *>(&parms), sizeof parms});
    return static_cast<uint32_t>(mailbox.send(adapter));
}

} // namespace

extern "C" {

uint32_t ReadWakeupParms(uint32_t adapter, WakeupParms *out) {
    if (!out)
        return static_cast<uint32_t>(KORVAN_ERR_MAILBOX_NOT_SENT);
    std::array<uint8_t, KORVAN_WAKEUP_SIZE> region{}; // bytes not returned stay zero
    uint32_t returned = 0;
    uint64_t result = DumpConfigurationData(adapter, region.data(), KORVAN_WAKEUP_REGION, KORVAN_WAKEUP_WORDS, 0,
                                            &returned);
    // On failure the caller's record is left untouched.
    if (result != KORVAN_DIAG_OK)
        return static_cast<uint32_t>(result);
    std::memcpy(out, region.data(), region.size());
    return KORVAN_DIAG_OK;
}

uint32_t BuildWakeupParms(uint32_t, FILE *file, AifHeader *header, WakeupParms *out) {
    if (!file || !header || !out)
        return KORVAN_ERR_IMAGE_READ;
    // Built aside, so that *out changes only when at least one image has a slot; slots without an
    // image are zero.
    WakeupParms built{};
    uint32_t found = 0;
    if (readAifHeader(file, *header) != ReadResult::Ok)
        return KORVAN_ERR_IMAGE_READ;
    // The walk needs the header that readAifHeader has just filled. If two images share a program
    // type, the later one in the chain takes the slot.
    walkEmbeddedChain(file, *header, [&](uint64_t, const RelativeImageHeader &image) {
        if (ImageId *slot = slotOf(built, programType(image.words[KORVAN_IMAGE_PROGRAM_ID_WORD]))) {
            *slot = imageIdOf(image);
            found = 1;
        }
    });
    if (found)
        *out = built;
    return found;
}

uint32_t IsWakeupImage(uint32_t adapter, ImageId image) {
    WakeupParms parms{};
    uint32_t result = ReadWakeupParms(adapter, &parms);
    if (result != KORVAN_DIAG_OK)
        return result;
    const ImageId *slot = slotOf(parms, programType(image.programId));
    // Only the program id is compared, not the rest of the ImageId; a type without a slot answers
    // 0.
    return slot && slot->programId == image.programId ? 1 : 0;
}

uint32_t UpdateWakeupParms(uint32_t adapter, ImageId image) {
    WakeupParms parms{};
    uint32_t result = ReadWakeupParms(adapter, &parms);
    if (result != KORVAN_DIAG_OK)
        return result;
    // The slot lies inside parms, so the assignment below changes one entry and the others go back
    // as they were read.
    ImageId *slot = slotOf(parms, programType(image.programId));
    if (!slot)
        return KORVAN_ERR_NO_WAKEUP_SLOT;
    *slot = image;
    return writeRecord(adapter, parms);
}

uint32_t DisableBootBios(uint32_t adapter) {
    WakeupParms parms{};
    uint32_t result = ReadWakeupParms(adapter, &parms);
    if (result != KORVAN_DIAG_OK)
        return result;
    // A zeroed ImageId clears the boot BIOS entry; the other slots keep the values just read.
    parms.bootBios = ImageId{};
    return writeRecord(adapter, parms);
}

uint32_t UpdateAbsWakeupParms(uint32_t adapter, const WakeupParms *parms) {
    if (!parms)
        return static_cast<uint32_t>(KORVAN_ERR_MAILBOX_NOT_SENT);
    return writeRecord(adapter, *parms);
}

} // extern "C"

// The absolute download: a whole flash image (AIF) written to fixed flash
// addresses from its image base, 64 KB sectors erased first, then the
// wakeup parameters its embedded images give. Both entry points run the
// one routine below; the feedback variant passes its callbacks.
#include <algorithm>

#include "firmware/download.h"
#include "firmware/image_rules.h"

using namespace korvan::firmware;
using korvan::diag::Mailbox;
namespace command = korvan::diag::command;

namespace {

constexpr uint32_t kSectorSize = 0x10000;
constexpr uint32_t kEmbeddedEraseSpan = 0x50000; // erased from base 0x20000, whatever the image size
// Bytes after the image data: the trailer, by checksum kind.
constexpr uint64_t kTrailerEnforced = 260 - KORVAN_AIF_HEADER_SIZE;
constexpr uint64_t kTrailerOther = 256 - KORVAN_AIF_HEADER_SIZE;
constexpr uint64_t kAddressSpace = uint64_t{1} << 32;
constexpr int32_t kLastSectorProgress = 99; // 100 comes once every sector is erased

// What the AIF header says about the download.
struct Layout {
    uint32_t base;
    uint64_t dataSize;   // RO + RW: the bytes programmed from the base
    uint64_t fileLength; // what the file must hold exactly
    uint64_t eraseSpan;
};

Layout layoutOf(const AifHeader &header, int32_t checksumKind) {
    Layout l{};
    l.base = header.words[KORVAN_AIF_BASE_WORD];
    l.dataSize = imageDataSize(header);
    uint64_t trailer = checksumKind == KORVAN_CHECKSUM_ENFORCED ? kTrailerEnforced : kTrailerOther;
    l.fileLength = KORVAN_AIF_HEADER_SIZE + l.dataSize + trailer;
    l.eraseSpan = l.base == KORVAN_AIF_EMBEDDED_BASE ? kEmbeddedEraseSpan : l.dataSize;
    return l;
}

uint32_t lengthFailure(FileLength length) {
    switch (length) {
    case FileLength::Exact:
        return KORVAN_DIAG_OK;
    case FileLength::SeekFailed:
        return KORVAN_ERR_IMAGE_READ;
    case FileLength::Shorter:
    case FileLength::ReadFailed:
        return KORVAN_ERR_IMAGE_SHORTER;
    case FileLength::Longer:
        break;
    }
    return KORVAN_ERR_IMAGE_LONGER;
}

// The wakeup record of the file's embedded images; `found` when it holds
// one. 0 or the code of an unreadable header. Leaves the stream at 0.
uint32_t buildWakeup(std::FILE *file, WakeupParms &parms, bool &found) {
    std::rewind(file);
    AifHeader header{};
    uint32_t built = BuildWakeupParms(0, file, &header, &parms);
    std::rewind(file);
    if (built != 0 && built != 1)
        return built;
    found = built == 1;
    return KORVAN_DIAG_OK;
}

// Whether the image suits the adapter, by its base.
uint32_t checkFamily(uint32_t adapter, std::FILE *file, uint32_t base) {
    WakeupParms parms{}; // zero when no embedded image names a functional firmware
    bool found = false;
    if (base == 0) {
        uint32_t imageFamily = GetAbsImageType(file);
        uint32_t adapterFamily = AdapterFamily(adapter);
        if (uint32_t code = checkAbsoluteFamily(adapterFamily, imageFamily))
            return code;
        if (adapterFamily != KORVAN_FAMILY_F800)
            return KORVAN_DIAG_OK;
        if (uint32_t code = buildWakeup(file, parms, found))
            return code;
        return found ? checkVersionRule(parms.functionalFirmware.programId) : KORVAN_DIAG_OK;
    }
    if (uint32_t code = buildWakeup(file, parms, found))
        return code;
    return checkEmbeddedFirmware(AdapterFamily(adapter), parms.functionalFirmware.programId);
}

// Everything that can refuse the image before the adapter is touched.
uint32_t checkImage(uint32_t adapter, std::FILE *file, const Layout &l) {
    if (l.base != 0 && l.base != KORVAN_AIF_EMBEDDED_BASE)
        return KORVAN_ERR_IMAGE_BASE;
    if (l.base + l.dataSize > kAddressSpace)
        return KORVAN_ERR_IMAGE_BASE; // the image would run past the last flash address
    if (uint32_t code = lengthFailure(checkFileLength(file, l.fileLength)))
        return code;
    return checkFamily(adapter, file, l.base);
}

// The file checksum into filebuf: enforced for kind 1; for any other kind
// a mismatch is let through with the buffer kept.
uint32_t bufferFile(std::FILE *file, const Layout &l, int32_t checksumKind) {
    auto lastIndex = static_cast<uint32_t>(l.fileLength / kWordSize - 1);
    bool enforced = checksumKind == KORVAN_CHECKSUM_ENFORCED;
    uint32_t code = ValidateFileChecksum(file, lastIndex, enforced ? 1 : 0);
    return code == KORVAN_ERR_CHECKSUM && !enforced ? KORVAN_DIAG_OK : code;
}

// The progress of the sector erase that ends `done` bytes into the span,
// bounded to 0..99 for spans that are not whole sectors or are larger than
// a hundred sectors.
int32_t eraseProgress(uint64_t done, uint64_t span) {
    int64_t value = static_cast<int64_t>(100 * done / span) - 1;
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, kLastSectorProgress));
}

uint32_t eraseSectors(uint32_t adapter, const Layout &l, Feedback &feedback) {
    for (uint64_t offset = 0; offset < l.eraseSpan; offset += kSectorSize) {
        feedback.progress(eraseProgress(offset + kSectorSize, l.eraseSpan));
        Mailbox mailbox(command::kFlashErase);
        mailbox.word(1, loadFlags(true, false)).word(2, static_cast<uint32_t>(l.base + offset)).word(3, kSectorSize);
        if (mailbox.send(adapter) != KORVAN_DIAG_OK)
            return KORVAN_ERR_MAILBOX;
    }
    return KORVAN_DIAG_OK;
}

uint32_t absoluteDownload(uint32_t adapter, std::FILE *file, int32_t checksumKind, Feedback feedback) {
    feedback.step("Reading Header");
    AifHeader header{};
    if (readAifHeader(file, header) != ReadResult::Ok)
        return KORVAN_ERR_IMAGE_READ;
    const Layout l = layoutOf(header, checksumKind);
    if (uint32_t code = checkImage(adapter, file, l))
        return code;
    WakeupParms wakeup{};
    bool found = false;
    if (uint32_t code = buildWakeup(file, wakeup, found))
        return code;

    feedback.step("Validating Checksum");
    if (uint32_t code = bufferFile(file, l, checksumKind))
        return code;
    FileBufferRelease release;

    feedback.step("Initializing Host Adapter");
    if (uint32_t code = restartForDownload(adapter))
        return code;
    NormalEnvironmentOnExit normal(adapter);

    feedback.step("Erasing Flash ROM Sectors");
    feedback.begin();
    if (uint32_t code = eraseSectors(adapter, l, feedback))
        return code;
    feedback.done();

    feedback.step("Loading Image");
    feedback.begin();
    auto data = fileBufferBytes(l.fileLength / kWordSize).subspan(KORVAN_AIF_HEADER_SIZE, l.dataSize);
    auto place = [base = l.base](Mailbox &mailbox, uint32_t position, uint32_t length, bool last) {
        mailbox.word(1, loadFlags(false, last)).word(2, base + position).word(3, length).word(4, kStagingOffset);
    };
    if (uint32_t code = sendBlocks(adapter, data, command::kFlashBlock, place, feedback))
        return code;
    feedback.done();

    if (!found)
        return KORVAN_DIAG_OK;
    // The flash now holds the new images: a wakeup record that could not be
    // written would leave the adapter naming images it no longer has.
    feedback.step("Updating Wakeup Parameters");
    return UpdateAbsWakeupParms(adapter, &wakeup);
}

} // namespace

extern "C" {

uint32_t StartAbsDownload(uint32_t adapter, FILE *file, int32_t checksumKind) {
    return absoluteDownload(adapter, file, checksumKind, Feedback());
}

uint32_t StartAbsDownloadWithFeedback(uint32_t adapter, FILE *file, int32_t checksumKind, StatusCallback status,
                                      ProgressCallback progress) {
    return absoluteDownload(adapter, file, checksumKind, Feedback(status, progress));
}

} // extern "C"

// The relative download: one relative image, which the adapter places in its
// flash and enters in its flash load list, then names in the wakeup
// parameters. Both entry points run the one routine below; the feedback
// variant passes its callbacks.
#include "firmware/download.h"
#include "firmware/image_rules.h"

using namespace korvan::firmware;
using korvan::diag::Mailbox;
namespace command = korvan::diag::command;

namespace {

uint32_t lengthFailure(FileLength length) {
    switch (length) {
    case FileLength::Exact:
        return KORVAN_DIAG_OK;
    case FileLength::Shorter:
        return KORVAN_ERR_IMAGE_SHORTER;
    case FileLength::Longer:
        return KORVAN_ERR_IMAGE_LONGER;
    case FileLength::SeekFailed:
    case FileLength::ReadFailed:
        break;
    }
    return KORVAN_ERR_IMAGE_READ;
}

// Everything that can refuse the image before the adapter is touched; on 0
// the stream is back at offset 0.
uint32_t checkImage(uint32_t adapter, std::FILE *file, const RelativeImageHeader &header, Caller caller) {
    if (ValidateChecksum(&header.words[KORVAN_IMAGE_CHECKED_FIRST], &header.words[KORVAN_IMAGE_CHECKED_LAST]) != 0)
        return KORVAN_ERR_CHECKSUM;
    uint32_t family = AdapterFamily(adapter);
    if (family == KORVAN_FAMILY_F300)
        return KORVAN_ERR_IMAGE_FAMILY; // such adapters take no relative image
    if (uint32_t code = checkRelativeImage(family, header.words[KORVAN_IMAGE_PROGRAM_ID_WORD], caller))
        return code;
    uint32_t length = header.words[KORVAN_IMAGE_LENGTH_WORD];
    if (uint32_t code = lengthFailure(checkFileLength(file, length)))
        return code;
    // The file checksum covers whole words only: trailing bytes would reach
    // the flash unchecked, and from beyond the image buffer.
    return length % kWordSize ? KORVAN_ERR_IMAGE_NOT_WORDS : KORVAN_DIAG_OK;
}

// Asks the adapter for room for the image: 0, KORVAN_ERASE_NO_ROOM, or
// KORVAN_ERR_MAILBOX with gErrorData written.
uint32_t askForRoom(uint32_t adapter, const RelativeImageHeader &header) {
    ImageId image = imageIdOf(header);
    Mailbox mailbox(command::kLoadFirst);
    mailbox.word(1, loadFlags(true, false))
        .word(3, header.words[KORVAN_IMAGE_LENGTH_WORD])
        .word(4, image.programId)
        .word(5, image.secondWord);
    uint32_t result = mailbox.issue(adapter, command::kLoadFirst.sendSize, command::kLoadFirst.returnSize);
    if (result == 0 || result == KORVAN_ERASE_NO_ROOM)
        return result;
    mailbox.recordFailure();
    return KORVAN_ERR_MAILBOX;
}

void placeBlock(Mailbox &mailbox, uint32_t, uint32_t length, bool last) {
    mailbox.word(1, loadFlags(false, last)).word(3, length).word(4, kStagingOffset);
}

uint32_t relativeDownload(uint32_t adapter, int32_t mode, std::FILE *file, Caller caller, Feedback feedback) {
    feedback.step("Reading Header");
    RelativeImageHeader header{};
    switch (readRelativeHeader(file, header)) {
    case ReadResult::Ok:
        break;
    case ReadResult::EndOfFile:
        return KORVAN_ERR_IMAGE_SHORTER;
    case ReadResult::Error:
        return KORVAN_ERR_IMAGE_READ;
    }
    if (uint32_t code = checkImage(adapter, file, header, caller))
        return code;
    const uint32_t length = header.words[KORVAN_IMAGE_LENGTH_WORD];

    feedback.step("Validating Checksum");
    const uint32_t words = length / kWordSize;
    if (uint32_t code = ValidateFileChecksum(file, words - 1, 1))
        return code;
    FileBufferRelease release;

    feedback.step("Initializing Host Adapter");
    if (uint32_t code = restartForDownload(adapter))
        return code;
    NormalEnvironmentOnExit normal(adapter);

    feedback.step("Erasing Sector(s) In Flash ROM");
    if (mode == KORVAN_DOWNLOAD_MODE_ERASE) {
        uint32_t room = askForRoom(adapter, header);
        if (room == KORVAN_ERASE_NO_ROOM)
            std::rewind(file);
        if (room != KORVAN_DIAG_OK)
            return room;
    }

    feedback.step("Loading Image");
    feedback.begin();
    if (uint32_t code = sendBlocks(adapter, fileBufferBytes(words), command::kLoadBlock, placeBlock, feedback))
        return code;
    feedback.done();

    uint32_t named = UpdateWakeupParms(adapter, imageIdOf(header));
    return named == KORVAN_ERR_NO_WAKEUP_SLOT ? KORVAN_DIAG_OK : named;
}

} // namespace

extern "C" {

uint32_t StartRelativeDownload(uint32_t adapter, int32_t mode, int32_t, FILE *file) {
    return relativeDownload(adapter, mode, file, Caller::Plain, Feedback());
}

uint32_t StartRelativeDownloadWithFeedback(uint32_t adapter, int32_t mode, int32_t, FILE *file, StatusCallback status,
                                           ProgressCallback progress) {
    return relativeDownload(adapter, mode, file, Caller::WithFeedback, Feedback(status, progress));
}

} // extern "C"

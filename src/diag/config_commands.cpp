// Configuration region writes and the removal of a flash load-list entry.
#include "diag/mailbox.h"

using namespace korvan::diag;

extern "C" {

uint64_t UpdateConfig(uint32_t adapter, const void *entry, uint16_t region, uint16_t entryLength,
                      uint32_t byteCount) {
    // Checked before anything is built, since entryLength bytes are read from the entry. A null
    // entry passes only with length 0, which sends no entry data.
    if (entryLength > KORVAN_MAX_CONFIG_ENTRY || (entryLength && !entry))
        return KORVAN_ERR_MAILBOX_NOT_SENT;
    Mailbox mailbox(command::kUpdateConfig);
    // The region commands here share one command code, and word 1 tells them apart. Word 2 carries
    // the entry's length, while byteCount goes into word 4 as given.
    mailbox.word(1, KORVAN_MBX_SELECT_CONFIG)
        .word(2, regionWord(region, entryLength))
        .word(4, byteCount)
        .data({static_cast<const uint8_t *>(entry), entryLength});
    return mailbox.send(adapter);
}

uint64_t InitializeRegion(uint32_t adapter, uint16_t region, uint16_t length) {
    Mailbox mailbox(command::kInitializeRegion);
    mailbox.word(1, KORVAN_MBX_SELECT_INIT_REGION).word(2, regionWord(region, length));
    return mailbox.send(adapter);
}

// Names no region, unlike InitializeRegion: the selector in word 1 is all that is set.
uint64_t CleanupRegionConfig(uint32_t adapter) {
    Mailbox mailbox(command::kCleanupRegionConfig);
    mailbox.word(1, KORVAN_MBX_SELECT_CLEANUP);
    return mailbox.send(adapter);
}

uint64_t DeleteLoadEntry(uint32_t adapter, ImageId image) {
    Mailbox mailbox(command::kDeleteLoadEntry);
    // Both words of the image's id are sent to name the entry.
    mailbox.word(1, KORVAN_MBX_DELETE_FLASH).word(2, image.programId).word(3, image.secondWord);
    return mailbox.send(adapter);
}

} // extern "C"

/*
 * Checks a file's length, restarts the adapter and streams the image to it. The relative download
 * checks the length first, has the checksum step fill filebuf, restarts the adapter, then passes
 * the buffer's bytes to the send loop. All blocks share one staging offset, so each command goes
 * out before the next block overwrites it, and the first failure ends the stream.
 */
#include "firmware/download.h"

#include <algorithm>

namespace korvan::firmware {

FileLength checkFileLength(std::FILE *file, uint64_t length) {
    // Zero is refused first, because length - 1 would wrap to the largest offset.
    if (length == 0 || !seekTo(file, length - 1))
        return FileLength::SeekFailed;
    if (std::fgetc(file) == EOF)
        return std::feof(file) ? FileLength::Shorter : FileLength::ReadFailed;
    if (std::fgetc(file) != EOF)
        return FileLength::Longer;
    std::rewind(file);
    return FileLength::Exact;
}

std::span<const uint8_t> fileBufferBytes(uint64_t words) {
    return {filebuf, static_cast<std::size_t>(words * kWordSize)};
}

uint32_t restartForDownload(uint32_t adapter) {
    if (uint64_t restarted = InitializeLantern(adapter); restarted != KORVAN_DIAG_OK)
        return static_cast<uint32_t>(restarted);
    (void)GetAdapterState(adapter);
    return KORVAN_DIAG_OK;
}

uint32_t sendBlocks(uint32_t adapter, std::span<const uint8_t> data, const diag::CommandSpec &spec,
                    const BlockCommand &place, Feedback &feedback) {
    const uint64_t total = data.size();
    for (std::size_t position = 0; position < data.size();) {
        auto length = static_cast<uint32_t>(std::min<std::size_t>(kBlockSize, data.size() - position));
        std::size_t remaining = data.size() - position - length;
        // For 256 bytes the first block reports 99 - 100 * 128 / 256 = 49 and the last 99; 100 is
        // left to the caller's done().
        feedback.progress(streamProgress(remaining, total));
        if (WriteMem(adapter, data.data() + position, kStagingOffset, length) != 0)
            return KORVAN_ERR_WRITE_MEMORY;
        diag::Mailbox mailbox(spec);
        place(mailbox, static_cast<uint32_t>(position), length, remaining == 0);
        if (mailbox.send(adapter) != KORVAN_DIAG_OK)
            return KORVAN_ERR_MAILBOX;
        position += length;
    }
    return KORVAN_DIAG_OK;
}

} // namespace korvan::firmware

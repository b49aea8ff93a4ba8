#include "update/adapter_backup.h"

#include <chrono>

#include <fmt/format.h>

#include "access/library.h"
#include "failure.h"
#include "print/clock_text.h"

namespace krvadm {

namespace {

// Adapter memory as file bytes: each word the dump gives, little-endian.
bool dumpBytes(uint32_t adapter, uint32_t address, uint32_t length, std::string &out, std::string &why) {
    out.clear();
    uint32_t words[KORVAN_MAX_DUMP_WORDS];
    for (uint32_t done = 0; done < length;) {
        uint32_t count = std::min<uint32_t>(KORVAN_MAX_DUMP_WORDS, (length - done + 3) / 4);
        if (uint64_t code = adapterCalls().DumpMemory(adapter, words, address + done, count)) {
            why = fmt::format("reading adapter memory at 0x{:08x} failed: {}", address + done, failureText(code));
            return false;
        }
        for (uint32_t i = 0; i < count && done < length; ++i)
            for (int shift = 0; shift < 32 && done < length; shift += 8, ++done)
                out += static_cast<char>(words[i] >> shift & 0xFF);
    }
    return true;
}

} // namespace

std::optional<FirmwareBackup> readAdapterBackup(const AdapterImages &adapter, std::string &why) {
    FirmwareBackup backup;
    backup.node = adapter.node;
    backup.taken = utcTimestamp(std::chrono::system_clock::now());
    backup.wakeup = adapter.wakeup;
    for (const LoadListEntry &e : adapter.flash) {
        std::string header;
        if (!dumpBytes(adapter.adapter, e.imageAddress, KORVAN_RELATIVE_HEADER_SIZE, header, why))
            return std::nullopt;
        uint32_t length = 0;
        for (int b = 3; b >= 0; --b)
            length = length << 8 | static_cast<uint8_t>(header[static_cast<std::size_t>(b)]);
        if (length < KORVAN_RELATIVE_HEADER_SIZE || length > KORVAN_FLASH_MAX_SIZE) {
            why = fmt::format("the image {} at 0x{:08x} has no sound length (0x{:08x})", e.imageId.programId,
                              e.imageAddress, length);
            return std::nullopt;
        }
        BackupImage image{e.imageId, {}};
        if (!dumpBytes(adapter.adapter, e.imageAddress, length, image.bytes, why))
            return std::nullopt;
        backup.images.push_back(std::move(image));
    }
    return backup;
}

RunOutcome restoreBackup(uint32_t adapter, const FirmwareBackup &backup, UpdateRecord &journal, const Ask &ask,
                         const DownloadFeedback &feedback, std::string &failure) {
    std::vector<SentImage> images;
    for (const BackupImage &image : backup.images)
        images.push_back({image.id.programId, image.id.secondWord, image.bytes});
    RunOutcome sent = sendRelative(adapter, images, true, journal, ask, feedback, failure);
    if (sent.code)
        return sent;
    std::string why;
    if (!recordStep(journal, "writing the wakeup parameters", why)) {
        failure = why;
        return {kRunStopped, true};
    }
    return {adapterCalls().UpdateAbsWakeupParms(adapter, &backup.wakeup), true};
}

} // namespace krvadm

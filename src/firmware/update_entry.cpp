// The firmware update entry: opens an image file, tells an absolute image
// from a relative one by its first word, and runs the matching download;
// when the adapter has no room for a relative image, the flash images of
// its program type are deleted and the download runs once more.
#include <array>
#include <memory>

#include "firmware/image_file.h"

using namespace korvan::firmware;

namespace {

// The relative download's mode and reserved argument as the entry passes them.
constexpr int32_t kEntryMode = KORVAN_DOWNLOAD_MODE_ERASE;
constexpr int32_t kEntryReserved = 1;

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The two downloads, plain or with the caller's feedback.
struct Downloads {
    StatusCallback status = nullptr;
    ProgressCallback progress = nullptr;
    bool feedback = false;

    uint32_t relative(uint32_t adapter, std::FILE *file) const {
        return feedback ? StartRelativeDownloadWithFeedback(adapter, kEntryMode, kEntryReserved, file, status, progress)
                        : StartRelativeDownload(adapter, kEntryMode, kEntryReserved, file);
    }
    uint32_t absolute(uint32_t adapter, std::FILE *file, uint32_t checksumKind) const {
        auto kind = static_cast<int32_t>(checksumKind);
        return feedback ? StartAbsDownloadWithFeedback(adapter, file, kind, status, progress)
                        : StartAbsDownload(adapter, file, kind);
    }
};

// The program type of the relative image in the file (word 1); false when
// the first words cannot be read. Leaves the stream at offset 0.
bool programTypeOf(std::FILE *file, uint8_t &type) {
    std::rewind(file);
    std::array<uint32_t, 3> words{};
    bool read = readWords(file, words) == ReadResult::Ok;
    std::rewind(file);
    type = static_cast<uint8_t>(programType(words[KORVAN_IMAGE_PROGRAM_ID_WORD]));
    return read;
}

uint32_t update(uint32_t adapter, const char *fileName, const Downloads &downloads) {
    if (downloads.status)
        downloads.status("Opening File");
    uint32_t failure = 0;
    File file(openImageFile(fileName, failure));
    if (!file)
        return failure;
    uint32_t checksumKind = GetFileChecksumType(fileName);
    uint32_t kind = GetImageType(file.get()); // reads word 0 and comes back to offset 0
    if (kind != KORVAN_IMAGE_ABSOLUTE && kind != KORVAN_IMAGE_RELATIVE)
        return KORVAN_ERR_IMAGE_READ;
    std::rewind(file.get());
    if (kind == KORVAN_IMAGE_ABSOLUTE)
        return downloads.absolute(adapter, file.get(), checksumKind);

    uint32_t result = downloads.relative(adapter, file.get());
    if (result != KORVAN_ERASE_NO_ROOM)
        return result;
    uint8_t type = 0;
    if (!programTypeOf(file.get(), type))
        return KORVAN_ERR_IMAGE_READ;
    (void)DeleteImageType(adapter, type);
    result = downloads.relative(adapter, file.get());
    return result == KORVAN_ERASE_NO_ROOM ? KORVAN_ERR_ERASE_REFUSED : result;
}

} // namespace

extern "C" {

uint32_t UpdateLanternFirmware(uint32_t adapter, const char *fileName) { return update(adapter, fileName, {}); }

uint32_t UpdateLanternFirmwareWithFeedback(uint32_t adapter, const char *fileName, StatusCallback status,
                                           ProgressCallback progress) {
    return update(adapter, fileName, {status, progress, true});
}

} // extern "C"

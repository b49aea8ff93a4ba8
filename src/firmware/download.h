// What the relative and the absolute download share: the caller's feedback,
// the exact file length check, the image buffer owned until the download
// returns, the adapter restart that opens the download and the board
// environment set back when it ends, and the stream of 128-byte blocks
// through the staging area of adapter memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>

#include "diag/mailbox.h"
#include "firmware/image_file.h"

namespace korvan::firmware {

inline constexpr uint32_t kBlockSize = 128;
// Each block is written here and the block command names this offset.
inline constexpr uint32_t kStagingOffset = KORVAN_MEM_STAGING;
inline constexpr int32_t kProgressDone = 100;

// The caller's two functions; a null one is not called.
class Feedback {
  public:
    Feedback(StatusCallback status = nullptr, ProgressCallback progress = nullptr)
        : status_(status), progress_(progress) {}
    void step(const char *text) const {
        if (status_)
            status_(text);
    }
    // Reports 0, now the last value reported.
    void begin() {
        last_ = 0;
        report(0);
    }
    // Reports a percentage unless it is the last value reported.
    void progress(int32_t percent) {
        if (percent == last_)
            return;
        last_ = percent;
        report(percent);
    }
    void done() { progress(kProgressDone); }

  private:
    void report(int32_t percent) const {
        if (progress_)
            progress_(percent);
    }
    StatusCallback status_;
    ProgressCallback progress_;
    int32_t last_ = 0;
};

// The progress of a stream with `remaining` of `total` bytes left to send:
// 99 - floor(100 * remaining / total), in 64-bit arithmetic.
constexpr int32_t streamProgress(uint64_t remaining, uint64_t total) {
    return total ? static_cast<int32_t>(99 - 100 * remaining / total) : kProgressDone;
}

// The file against the length its header gives: seek to the last byte,
// read it, and find nothing after it. Rewinds the stream when it is exact.
enum class FileLength { Exact, SeekFailed, Shorter, ReadFailed, Longer };
FileLength checkFileLength(std::FILE *file, uint64_t length);

// filebuf, from a successful file checksum on: released when this goes.
struct FileBufferRelease {
    FileBufferRelease() = default;
    FileBufferRelease(const FileBufferRelease &) = delete;
    FileBufferRelease &operator=(const FileBufferRelease &) = delete;
    ~FileBufferRelease() { releaseFileBuffer(); }
};

// filebuf as bytes, when it holds `words` words.
std::span<const uint8_t> fileBufferBytes(uint64_t words);

// Restarts the adapter firmware for a download (InitializeLantern, which
// leaves the board environment at 2) and waits for it (GetAdapterState,
// whose answer is not used): 0, or the restart's failure code with the
// environment left at 2.
uint32_t restartForDownload(uint32_t adapter);

// Sets the board environment back to 1 when it goes: made once the restart
// for a download has succeeded, it covers every later exit.
class NormalEnvironmentOnExit {
  public:
    explicit NormalEnvironmentOnExit(uint32_t adapter) : adapter_(adapter) {}
    NormalEnvironmentOnExit(const NormalEnvironmentOnExit &) = delete;
    NormalEnvironmentOnExit &operator=(const NormalEnvironmentOnExit &) = delete;
    ~NormalEnvironmentOnExit() { SetBrdEnv(adapter_, KORVAN_BOARD_NORMAL); }

  private:
    uint32_t adapter_;
};

// Word 1 of the flash-load commands 0x01 and 0x1C.
constexpr uint32_t loadFlags(bool erase, bool last) {
    return KORVAN_MBX_LOAD_ALWAYS | (erase ? KORVAN_MBX_LOAD_ERASE : 0u) | (last ? KORVAN_MBX_LOAD_LAST : 0u);
}

// Places the parameters of one block command: the block starts `position`
// bytes into the stream and holds `length` bytes; `last` when none remain.
using BlockCommand = std::function<void(diag::Mailbox &, uint32_t position, uint32_t length, bool last)>;

// Sends `data` in blocks of at most 128 bytes, in order: each block is
// written to the staging area (WriteMem), then its command goes out. The
// progress of each block is reported after its length is counted and
// before it is written. 0, KORVAN_ERR_WRITE_MEMORY, or KORVAN_ERR_MAILBOX
// with gErrorData written.
uint32_t sendBlocks(uint32_t adapter, std::span<const uint8_t> data, const diag::CommandSpec &spec,
                    const BlockCommand &place, Feedback &feedback);

} // namespace korvan::firmware

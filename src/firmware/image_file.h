// Reading image files: the byte-order rule that turns four file bytes into a
// host word, header reads, the checksum, and the walk over the relative
// images embedded in an absolute image. Shared by the classifiers, the
// wakeup record builder and the downloads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>

#include "korvan/firmware.h"

namespace korvan::firmware {

inline constexpr std::size_t kWordSize = 4;

// Places four file bytes into a host word by gHostEndian: 0 stores them in
// reverse order, any other value in file order.
uint32_t hostWord(std::span<const uint8_t, kWordSize> bytes);

enum class ReadResult { Ok, EndOfFile, Error };

// Reads words.size() words from the stream's position by the byte-order
// rule; EndOfFile when the file ends inside them.
ReadResult readWords(std::FILE *file, std::span<uint32_t> words);
ReadResult readRelativeHeader(std::FILE *file, RelativeImageHeader &header);
ReadResult readAifHeader(std::FILE *file, AifHeader &header);

// Seeks to an absolute offset; false when the offset is out of reach.
bool seekTo(std::FILE *file, uint64_t offset);

// Places words read as raw file bytes into host words, in place, by the
// byte-order rule of hostWord.
void placeWords(std::span<uint32_t> words);

// The running header and file checksum: starts at 0x55555555 rotated right
// by one; each word rotates left by one and is XORed in; the result is the
// running value rotated left once more, 0 when valid.
class Checksum {
  public:
    void add(uint32_t word) { running_ = rotateLeft(running_, 1) ^ word; }
    // The same as adding the words one by one, computed in wide steps.
    void add(std::span<const uint32_t> words);
    uint32_t result() const { return rotateLeft(running_, 1); }

  private:
    static constexpr uint32_t rotateLeft(uint32_t v, unsigned n) { return n % 32 ? v << n % 32 | v >> (32 - n % 32) : v; }
    static constexpr uint32_t kSeed = 0x55555555u;
    uint32_t running_ = kSeed >> 1 | kSeed << 31;
};

constexpr uint32_t programType(uint32_t programId) { return KORVAN_PROGRAM_TYPE(programId); }
constexpr bool namesProgram(uint32_t programId) {
    return programId != KORVAN_PROGRAM_NONE && programId != KORVAN_PROGRAM_ERASED;
}
inline ImageId imageIdOf(const RelativeImageHeader &h) {
    return ImageId{h.words[KORVAN_IMAGE_PROGRAM_ID_WORD], h.words[KORVAN_IMAGE_SECOND_WORD]};
}

// RO + RW of an absolute image, without wrapping.
constexpr uint64_t imageDataSize(const AifHeader &h) {
    return uint64_t{h.words[KORVAN_AIF_RO_SIZE_WORD]} + h.words[KORVAN_AIF_RW_SIZE_WORD];
}

// Where the chain of embedded relative images starts in the file: offset
// 128 for base 0x20000, 0x20080 for base 0 with more than 0x20000 bytes of
// data (and for any other base), none for base 0 with less.
std::optional<uint64_t> embeddedChainStart(const AifHeader &header);

// Calls `each` with the file offset and header of every embedded image in
// chain order. The walk ends at a length word of 0xFFFFFFFF, at the end of
// the file, at an offset out of reach or past the largest image file, and
// at a length that does not take the offset forward.
void walkEmbeddedChain(std::FILE *file, const AifHeader &header,
                       const std::function<void(uint64_t offset, const RelativeImageHeader &)> &each);

// Opens an image or region file by its name (under the root in force) for
// reading, as a regular file only: nothing planted there can block the
// caller or feed it without end. Null on failure, with the code to return:
// KORVAN_ERR_IMAGE_READ for a directory (it opens, but reads nothing),
// KORVAN_ERR_OPEN_FILE for anything else (missing, no rights, a FIFO, a
// device, a socket).
std::FILE *openImageFile(const char *name, uint32_t &failure);

// Releases filebuf and clears it.
void releaseFileBuffer();

} // namespace korvan::firmware

// The header checksum over words in memory and the whole-file checksum that
// fills the image buffer.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <span>

#include "firmware/image_file.h"

using namespace korvan::firmware;

namespace korvan::firmware {

void Checksum::add(std::span<const uint32_t> words) {
    // Rotation distributes over XOR: after n words the running value is the
    // one before rotated n times, XOR every word rotated once for each word
    // after it. Words 32 apart rotate alike, so they are XORed together
    // first, 32 lanes wide, and each lane is rotated once at the end.
    constexpr std::size_t kLanes = 32;
    std::array<uint32_t, kLanes> lanes{};
    const std::size_t n = words.size();
    const std::size_t whole = n - n % kLanes;
    for (std::size_t i = 0; i < whole; i += kLanes)
        for (std::size_t j = 0; j < kLanes; ++j)
            lanes[j] ^= words[i + j];
    for (std::size_t j = 0; whole + j < n; ++j)
        lanes[j] ^= words[whole + j];
    uint32_t sum = 0;
    for (std::size_t j = 0; j < kLanes && j < n; ++j)
        sum ^= rotateLeft(lanes[j], static_cast<unsigned>((n - 1 - j) % kLanes));
    running_ = rotateLeft(running_, static_cast<unsigned>(n % kLanes)) ^ sum;
}

} // namespace korvan::firmware

namespace {

// Words read at a time: a block stays in the cache while it is placed and
// summed where it was read.
constexpr std::size_t kBlockWords = 65536;
// Room first taken when the file cannot tell how much it holds.
constexpr std::size_t kFirstCapacityWords = 65536;
// No image is larger than the largest adapter flash with the header and
// trailer around it: the buffer never grows past that.
constexpr std::size_t kLargestImageWords = KORVAN_IMAGE_FILE_MAX_SIZE / kWordSize;

uint32_t fail(uint32_t code) {
    releaseFileBuffer();
    return code;
}

// The whole words a regular file still holds from the stream's position.
std::optional<std::size_t> wordsLeft(std::FILE *file) {
    struct stat status {};
    int fd = ::fileno(file);
    long position = std::ftell(file);
    if (fd < 0 || position < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < position)
        return std::nullopt;
    return static_cast<std::size_t>(status.st_size - position) / kWordSize;
}

// The image buffer, grown geometrically as the file delivers words, never
// past `limit` words; false when memory runs out.
class ImageBuffer {
  public:
    explicit ImageBuffer(std::size_t limit) : limit_(limit) {}
    bool reserve(std::size_t words) {
        words = std::min(words, limit_);
        if (words <= capacity_)
            return true;
        void *bigger = std::realloc(filebuf, std::max<std::size_t>(words, 1) * kWordSize);
        if (!bigger)
            return false;
        filebuf = static_cast<unsigned char *>(bigger);
        capacity_ = words;
        return true;
    }
    bool grow() { return reserve(std::max(kFirstCapacityWords, capacity_ * 2)); }
    std::size_t capacity() const { return capacity_; }
    uint32_t *words() const { return reinterpret_cast<uint32_t *>(filebuf); }

  private:
    std::size_t limit_;
    std::size_t capacity_ = 0;
};

} // namespace

extern "C" {

uint32_t ValidateChecksum(const uint32_t *first, const uint32_t *last) {
    Checksum checksum;
    if (first && last && last >= first)
        checksum.add(std::span(first, static_cast<std::size_t>(last - first) + 1));
    return checksum.result();
}

uint32_t ValidateFileChecksum(FILE *file, uint32_t lastIndex, int release) {
    // The word count in 32-bit arithmetic, as callers compute their last
    // index: a last index of 0xFFFFFFFF asks for no words.
    const std::size_t count = static_cast<uint32_t>(lastIndex + 1);
    filebuf = nullptr; // the previous buffer belongs to whoever kept it
    if (!file)
        return fail(KORVAN_ERR_IMAGE_SHORT_READ);
    std::rewind(file);
    // Room for what the file holds when it says, so that a length word
    // larger than the file never allocates memory the file cannot fill.
    ImageBuffer buffer(std::min(count, kLargestImageWords));
    std::optional<std::size_t> held = wordsLeft(file);
    if (!buffer.reserve(held && *held > 0 ? std::min(count, *held) : std::min(count, kFirstCapacityWords)))
        return fail(KORVAN_ERR_IMAGE_NO_MEMORY);
    Checksum checksum;
    for (std::size_t done = 0; done < count;) {
        if (done == kLargestImageWords)
            return fail(KORVAN_ERR_IMAGE_NO_MEMORY); // more than any image holds
        if (done == buffer.capacity() && !buffer.grow())
            return fail(KORVAN_ERR_IMAGE_NO_MEMORY);
        std::size_t want = std::min({kBlockWords, count - done, buffer.capacity() - done});
        std::span<uint32_t> block(buffer.words() + done, want);
        if (std::fread(block.data(), kWordSize, want, file) != want)
            return fail(KORVAN_ERR_IMAGE_SHORT_READ);
        placeWords(block);
        checksum.add(block);
        done += want;
    }
    if (checksum.result() == 0)
        return KORVAN_DIAG_OK;
    if (release)
        releaseFileBuffer();
    return KORVAN_ERR_CHECKSUM;
}

} // extern "C"

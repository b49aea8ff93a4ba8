/*
 * Feeds the bytes of one input to the firmware image routines and aborts when an answer
 * contradicts the input's size or the state left behind. The image targets wrap the bytes in a new
 * stream under both settings of gHostEndian, call the library and hand each promise to require.
 * The checksum check also takes over the global filebuf after a call, freeing and clearing it so
 * that the next call starts from null. A stream that cannot be opened skips the check instead of
 * failing it.
 */
#include "fuzz_targets.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "korvan/firmware.h"

namespace korvan::fuzz {

namespace {

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A read-only stream over the bytes; an empty file is a temporary one.
File streamOf(const uint8_t *data, std::size_t size) {
    // POSIX lets fmemopen refuse a length of zero, so the empty input needs a stream of another
    // kind.
    if (size == 0)
        return File(std::tmpfile());
    return File(fmemopen(const_cast<uint8_t *>(data), size, "rb"));
}

void require(bool promise) {
    if (!promise)
        std::abort();
}

constexpr std::array<uint64_t, 2> kByteOrders = {0, 1};

// Runs `body` under each byte-order setting, leaving the setting as found.
template <typename Body> void eachByteOrder(Body body) {
    uint64_t saved = gHostEndian;
    for (uint64_t order : kByteOrders) {
        gHostEndian = order;
        body();
    }
    gHostEndian = saved;
}

uint32_t lengthWord(const uint8_t *data, std::size_t size) {
    if (size < 4)
        return 0;
    // Bytes 00 00 01 00 give 256 here, while the plain copy below gives 65536 on a little-endian
    // host.
    if (gHostEndian == 0) // the word as the library places it
        return uint32_t{data[3]} | uint32_t{data[2]} << 8 | uint32_t{data[1]} << 16 | uint32_t{data[0]} << 24;
    uint32_t word = 0;
    std::memcpy(&word, data, sizeof word);
    return word;
}

void checkFileChecksum(const uint8_t *data, std::size_t size, uint32_t lastIndex, int release) {
    File file = streamOf(data, size);
    if (!file)
        return;
    uint32_t result = ValidateFileChecksum(file.get(), lastIndex, release);
    // The sum wraps in 32 bits, so a last index of 0xFFFFFFFF means zero words. It is then
    // widened, because 0x40000000 words times 4 would be 0 in 32 bits and pass as fitting any
    // file.
    uint64_t words = uint32_t(lastIndex + 1);
    switch (result) {
    case KORVAN_DIAG_OK:
        require(filebuf != nullptr && words * 4 <= size);
        break;
    case KORVAN_ERR_CHECKSUM:
        // After a mismatch a release call must have dropped the buffer; the other call must still
        // hold it, unless there were no words to read.
        require(release ? filebuf == nullptr : words == 0 || filebuf != nullptr);
        require(words * 4 <= size);
        break;
    case KORVAN_ERR_IMAGE_SHORT_READ:
        require(filebuf == nullptr && words * 4 > size);
        break;
    case KORVAN_ERR_IMAGE_NO_MEMORY:
        require(filebuf == nullptr);
        break;
    default:
        require(false);
    }
    std::free(filebuf);
    filebuf = nullptr;
}

} // namespace

int imageClassifiers(const uint8_t *data, std::size_t size) {
    eachByteOrder([&] {
        File file = streamOf(data, size);
        if (!file)
            return;
        // Starting from the middle shows whether GetImageType puts the position back, which a
        // start at 0 could not tell from a rewind.
        std::fseek(file.get(), static_cast<long>(size / 2), SEEK_SET);
        uint32_t kind = GetImageType(file.get());
        require(kind == KORVAN_IMAGE_ABSOLUTE || kind == KORVAN_IMAGE_RELATIVE || kind == KORVAN_ERR_IMAGE_READ);
        require(kind == KORVAN_ERR_IMAGE_READ ? size < 4 : std::ftell(file.get()) == static_cast<long>(size / 2));
        uint32_t family = GetAbsImageType(file.get());
        if (size < KORVAN_AIF_FAMILY_OFFSET + 4) // no word to read: a defined failure, never a family
            require(family == KORVAN_ERR_IMAGE_SHORTER || family == KORVAN_ERR_IMAGE_READ);
    });
    std::string name(reinterpret_cast<const char *>(data), size);
    uint32_t kind = GetFileChecksumType(name.c_str());
    require(kind == KORVAN_CHECKSUM_ENFORCED || kind == KORVAN_CHECKSUM_AIF);
    return 0;
}

int fileChecksum(const uint8_t *data, std::size_t size) {
    // A 16-byte file gives last index 3. A size or length word below 4 wraps to 0xFFFFFFFF, which
    // checkFileChecksum takes as zero words.
    eachByteOrder([&] {
        // As the downloads call it: the file's own words, and as many as its
        // length word claims.
        for (uint32_t last : {uint32_t(size / 4 - 1), uint32_t(lengthWord(data, size) / 4 - 1)})
            for (int release : {0, 1})
                checkFileChecksum(data, size, last, release);
    });
    return 0;
}

int wakeupBuild(const uint8_t *data, std::size_t size) {
    eachByteOrder([&] {
        File file = streamOf(data, size);
        if (!file)
            return;
        AifHeader header{};
        WakeupParms parms;
        // The pattern makes a stray write visible: unless the result is 1, the record must still
        // equal the copy taken here.
        std::memset(&parms, 0xA5, sizeof parms);
        WakeupParms untouched = parms;
        uint32_t result = BuildWakeupParms(0, file.get(), &header, &parms);
        require(result == 0 || result == 1 || result == KORVAN_ERR_IMAGE_READ);
        require(result == KORVAN_ERR_IMAGE_READ ? size < KORVAN_AIF_HEADER_SIZE : size >= KORVAN_AIF_HEADER_SIZE);
        if (result != 1)
            require(std::memcmp(&parms, &untouched, sizeof parms) == 0);
        else
            require(parms.word2 == 0 && parms.words9to14[0] == 0);
    });
    return 0;
}

std::span<const Target> targets() {
    static constexpr std::array<Target, 4> kTargets{
        Target{"image_classifiers", imageClassifiers}, Target{"file_checksum", fileChecksum},
        Target{"wakeup_build", wakeupBuild}, Target{"bindings", bindingEdits}};
    return kTargets;
}

} // namespace korvan::fuzz

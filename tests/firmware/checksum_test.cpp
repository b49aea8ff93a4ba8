// The header and file checksum, and the image buffer the file check fills.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "korvan/firmware.h"
#include "support/image_files.h"

namespace korvan::test {
namespace {

// Checks the checksum of a run of words against worked results and a plain word-by-word version,
// then the file check, which reads words from a stream into the global filebuf. Test files are
// built in memory so that their sum is zero, and one word is then changed to break them. A valid
// check keeps filebuf, and a failed one may keep or release it, so tests that call the check again
// after a kept buffer free it and reset the pointer first.
struct ChecksumCase {
    const char *name;
    std::vector<uint32_t> words;
    uint32_t checksum;
};

class ValidateChecksumExamples : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(ValidateChecksumExamples, GivesTheWorkedResult) {
    const auto &words = GetParam().words;
    // The second pointer is the last word itself, not one past it, so a single word passes the
    // same address twice.
    EXPECT_EQ(ValidateChecksum(words.data(), words.data() + words.size() - 1), GetParam().checksum);
}

// The start value 0xAAAAAAAA rotates to 0x55555555. XOR with the seed word gives 0, which further
// zero words leave at 0; XOR with a zero word leaves 0x55555555, which the final rotation turns
// into 0xAAAAAAAA.
INSTANTIATE_TEST_SUITE_P(Checksum, ValidateChecksumExamples,
                         ::testing::Values(ChecksumCase{"seed_word", {0x55555555u}, 0},
                                           ChecksumCase{"zero_word", {0}, 0xAAAAAAAAu},
                                           ChecksumCase{"seed_then_zero", {0x55555555u, 0}, 0},
                                           // rotl(0xAAAAAAAA) ^ 0x12345678, rotated once more
                                           ChecksumCase{"other_word", {0x12345678u}, 0x8EC2065Au}),
                         [](const auto &info) { return std::string(info.param.name); });

// The rule word by word, as the worked examples apply it.
uint32_t checksumWordByWord(const std::vector<uint32_t> &words) {
    auto rotateLeft = [](uint32_t v) { return v << 1 | v >> 31; };
    uint32_t running = 0xAAAAAAAAu;
    for (uint32_t w : words)
        running = rotateLeft(running) ^ w;
    // The final rotation never changes whether the sum is zero, so a valid file can be judged
    // before or after it.
    return rotateLeft(running);
}

TEST(Checksum, AnyNumberOfWordsChecksAsTheRuleWordByWord) {
    uint32_t x = 0x2545F491u;
    // The counts lie on and beside multiples of 32, where a sum done in blocks passes to its
    // remainder; 4099 is 128 such blocks and 3 words.
    for (std::size_t count : {1, 2, 31, 32, 33, 63, 64, 65, 100, 4099}) {
        std::vector<uint32_t> words(count);
        for (uint32_t &w : words)
            w = x = x * 1664525u + 1013904223u;
        EXPECT_EQ(ValidateChecksum(&words.front(), &words.back()), checksumWordByWord(words)) << count;
    }
}

TEST(Checksum, EmptySequenceIsTheSeed) {
    std::array<uint32_t, 4> words{};
    EXPECT_EQ(ValidateChecksum(&words[1], &words[0]), 0x55555555u);
    // Reversed by more than one word: still nothing is read.
    EXPECT_EQ(ValidateChecksum(&words[3], &words[0]), 0x55555555u);
    // Equal pointers normally mean one word, but null ones must count as none and not be read.
    EXPECT_EQ(ValidateChecksum(nullptr, nullptr), 0x55555555u);
}

// A file of words whose checksum is zero: the seed word and then zeros.
std::vector<uint8_t> validFile(std::size_t words) {
    // Needs at least one word, since the seed is written to the first.
    std::vector<uint32_t> w(words, 0);
    w[0] = 0x55555555u;
    return littleEndianBytes(w);
}

class FileChecksum : public ::testing::Test {
  protected:
    HostEndian endian_;
    FileBufferGuard buffer_;
};

TEST_F(FileChecksum, ValidFileKeepsItsWordsInTheBuffer) {
    auto bytes = validFile(3);
    putLittleEndianWord(bytes, 4, 0x11223344u);
    // After the seed word the running value is 0, so word 1 leaves 0x11223344. Its rotation,
    // 0x22446688, as word 2 brings the sum back to 0.
    putLittleEndianWord(bytes, 8, 0x11223344u << 1 | 0x11223344u >> 31); // cancels word 1
    auto file = streamOf(bytes);
    std::fseek(file.get(), 5, SEEK_SET); // the check rewinds first
    // The second argument is the index of the last word, so 2 means three words. The release flag
    // is set, yet a valid file keeps its buffer.
    ASSERT_EQ(ValidateFileChecksum(file.get(), 2, 1), 0u);
    ASSERT_NE(filebuf, nullptr);
    std::array<uint32_t, 3> words{};
    std::memcpy(words.data(), filebuf, sizeof words);
    EXPECT_EQ(words[0], 0x55555555u);
    EXPECT_EQ(words[1], 0x11223344u);
}

TEST_F(FileChecksum, MismatchWithReleaseFlagZeroKeepsTheFilledBuffer) {
    auto bytes = validFile(2);
    putLittleEndianWord(bytes, 4, 0xDEADBEEFu);
    auto file = streamOf(bytes);
    EXPECT_EQ(ValidateFileChecksum(file.get(), 1, 0), KORVAN_ERR_CHECKSUM);
    ASSERT_NE(filebuf, nullptr);
    uint32_t second = 0;
    std::memcpy(&second, filebuf + 4, 4);
    EXPECT_EQ(second, 0xDEADBEEFu);
}

TEST_F(FileChecksum, MismatchWithReleaseFlagReleasesTheBuffer) {
    auto bytes = validFile(2);
    // The running value becomes 1 and the final rotation makes it 2, so the check fails.
    putLittleEndianWord(bytes, 4, 1);
    auto file = streamOf(bytes);
    EXPECT_EQ(ValidateFileChecksum(file.get(), 1, 1), KORVAN_ERR_CHECKSUM);
    EXPECT_EQ(filebuf, nullptr);
}

TEST_F(FileChecksum, FileShorterThanTheWordsAskedForIsAShortRead) {
    auto bytes = validFile(2);
    bytes.pop_back();
    auto file = streamOf(bytes);
    // Seven of eight bytes are there. The flag is 0, but unlike a mismatch a short read leaves no
    // buffer.
    EXPECT_EQ(ValidateFileChecksum(file.get(), 1, 0), KORVAN_ERR_IMAGE_SHORT_READ);
    EXPECT_EQ(filebuf, nullptr);
}

TEST_F(FileChecksum, HugeWordCountOnASmallFileFailsWithoutReadingPastIt) {
    auto file = streamOf(validFile(4));
    // This asks for 0x3FFFFFFF words, or 0xFFFFFFFC bytes, from a file of 16.
    EXPECT_EQ(ValidateFileChecksum(file.get(), 0x3FFFFFFEu, 1), KORVAN_ERR_IMAGE_SHORT_READ);
    EXPECT_EQ(filebuf, nullptr);
}

TEST_F(FileChecksum, LastIndexOfAllOnesAsksForNoWords) {
    auto file = streamOf(validFile(4));
    // The index plus one wraps to 0 words. The sum of none is 0x55555555, not zero, hence a
    // mismatch and not a short read.
    EXPECT_EQ(ValidateFileChecksum(file.get(), 0xFFFFFFFFu, 1), KORVAN_ERR_CHECKSUM);
}

TEST_F(FileChecksum, BufferWordsFollowTheHostByteOrderSwitch) {
    std::vector<uint8_t> bytes = {0x55, 0x55, 0x55, 0x55, 0x01, 0x02, 0x03, 0x04};
    for (uint64_t endian : {uint64_t{0}, uint64_t{1}}) {
        HostEndian setting(endian);
        auto file = streamOf(bytes);
        // The result is ignored because these words do not sum to zero; flag 0 keeps the buffer
        // for inspection.
        ValidateFileChecksum(file.get(), 1, 0);
        ASSERT_NE(filebuf, nullptr);
        std::array<uint8_t, 4> second{};
        std::memcpy(second.data(), filebuf + 4, 4);
        std::array<uint8_t, 4> expected =
            endian == 0 ? std::array<uint8_t, 4>{4, 3, 2, 1} : std::array<uint8_t, 4>{1, 2, 3, 4};
        EXPECT_EQ(second, expected) << "gHostEndian " << endian;
        std::free(filebuf);
        filebuf = nullptr;
    }
}

TEST_F(FileChecksum, ReadsSpanningBlocksCheckAsTheRuleWordByWord) {
    std::vector<uint32_t> words(200003); // blocks of the read and of the wide sum, and a rest of each
    uint32_t x = 0x9E3779B9u;
    for (uint32_t &w : words)
        w = x = x * 1664525u + 1013904223u;
    words.back() = 0;
    // With a last word of 0 the sum is the wanted word rotated left once, so rotating it right
    // gives the word that cancels the running value.
    words.back() = checksumWordByWord(words) >> 1 | checksumWordByWord(words) << 31; // makes the sum zero
    ASSERT_EQ(checksumWordByWord(words), 0u);
    auto file = streamOf(littleEndianBytes(words));
    EXPECT_EQ(ValidateFileChecksum(file.get(), static_cast<uint32_t>(words.size() - 1), 1), 0u);
    std::free(filebuf); // kept by a valid check
    filebuf = nullptr;
    // One flipped bit in the last word leaves a running value of 1, so the sum is 2.
    words.back() ^= 1;
    auto broken = streamOf(littleEndianBytes(words));
    EXPECT_EQ(ValidateFileChecksum(broken.get(), static_cast<uint32_t>(words.size() - 1), 1), KORVAN_ERR_CHECKSUM);
}

TEST_F(FileChecksum, LargeFileSpanningManyReadsChecksAsOne) {
    constexpr std::size_t kWords = 300000; // more than one read and one buffer step
    auto bytes = validFile(kWords);
    auto file = streamOf(bytes);
    EXPECT_EQ(ValidateFileChecksum(file.get(), kWords - 1, 1), 0u);
    EXPECT_EQ(std::memcmp(filebuf, bytes.data(), bytes.size()), 0);
}

} // namespace
} // namespace korvan::test

// The simulated adapter firmware: its mailbox processor, its memory and
// load list, its configuration area, and the world's firmware settings.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

#include "diag/diag_fixture.h"
#include "memory/adapter_memory.h"

namespace {

using korvan::test::adapterJson;
using korvan::test::DiagTest;
using korvan::test::worldOf;

// A raw command as a host would build it: code and big-endian words.
struct Raw {
    // Starts as all zeros, so a word that a test does not set is sent as zero.
    std::array<uint8_t, KORVAN_MAILBOX_SIZE> bytes{};
    explicit Raw(uint8_t code) { bytes[2] = code; }
    // Stores the highest byte first whatever the host's byte order: word(2, 0x0102) puts 00 00 01
    // 02 into bytes 8 to 11. Returns the record so that calls can be chained. The index is not
    // checked against the record's size.
    Raw &word(unsigned n, uint32_t v) {
        for (unsigned b = 0; b < 4; ++b)
            bytes[4 * n + b] = static_cast<uint8_t>(v >> (24 - 8 * b));
        return *this;
    }
    // Reverses the setter. The bytes are widened to uint32_t before shifting, since a top byte of
    // 0x80 or more shifted by 24 would not fit a signed int.
    uint32_t word(unsigned n) const {
        return uint32_t{bytes[4 * n]} << 24 | uint32_t{bytes[4 * n + 1]} << 16 | uint32_t{bytes[4 * n + 2]} << 8 |
               bytes[4 * n + 3];
    }
    uint16_t status() const { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }
    // Always addresses adapter 0. Both lengths are in bytes, and the answer overwrites the command
    // in the same array, so status() and word() read the response afterwards.
    uint32_t issue(uint32_t send, uint32_t ret) { return IssueMbox(0, bytes.data(), send, ret); }
};

class Firmware : public DiagTest {};

// One command the firmware must turn down. Only the code and word 1 vary in content; send and ret
// are the byte counts handed to issue().
struct RefusalCase {
    const char *name;
    uint8_t code;
    uint32_t word1;
    uint32_t send;
    uint32_t ret;
};

class Refusal : public DiagTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, FailsWithAStatusAndReturnsOnlyTheHeader) {
    startOne();
    Raw command(GetParam().code);
    // Word 5 occupies bytes 20 to 23 and acts as a marker. It tests something only in rows whose
    // ret reaches past byte 20, such as 44 or 92; there a full copy of the response could
    // overwrite it.
    command.word(1, GetParam().word1).word(5, 0xDEADBEEF);
    uint32_t result = command.issue(GetParam().send, GetParam().ret);
    EXPECT_NE(result, 0u);
    EXPECT_EQ(result, command.status());
    EXPECT_EQ(command.bytes[2], GetParam().code);
    EXPECT_EQ(command.word(5), 0xDEADBEEFu); // beyond the header, nothing came back
}

// Each row breaks one rule. In "ParametersNotSent", for example, 8 bytes cover just words 0 and 1,
// so the dump command arrives without its further parameters. The lambda turns the name into part
// of the test's name, so names must be unique and contain no spaces.
INSTANTIATE_TEST_SUITE_P(
    Commands, Refusal,
    ::testing::Values(RefusalCase{"UnknownCode", 0x7F, 0, 8, 8},
                      RefusalCase{"ResponseOverTheRecord", 0x0B, 0, 8, 484},
                      RefusalCase{"CommandOverTheRecord", 0x0B, 0, 481, 92},
                      RefusalCase{"ResponseTooShort", 0x11, 0x80000000u, 180, 20},
                      RefusalCase{"ParametersNotSent", 0x17, 1, 8, 44},
                      RefusalCase{"UnknownDumpSelector", 0x17, 5, 36, 44},
                      RefusalCase{"RestartOutsideEnvironmentTwo", 0x1A, 0, 8, 8},
                      RefusalCase{"UlaWithoutQualifier", 0x98, 0x12345678, 32, 32}),
    [](const auto &info) { return std::string(info.param.name); });

// The raw command is refused in the environment the board starts in, while WriteUla is expected to
// succeed straight afterwards without the test changing the environment.
TEST_F(Firmware, UlaWriteNeedsEnvironmentTwoAndReadsBack) {
    startOne();
    Raw write(0x98);
    write.word(1, KORVAN_ULA_QUALIFIER).word(2, 0x0102).word(3, 0x03040506);
    EXPECT_NE(write.issue(32, 32), 0u); // environment 1
    const uint32_t ula[2] = {0x0102, 0x03040506};
    ASSERT_EQ(WriteUla(0, ula), 0u);
    uint32_t read[2] = {};
    ASSERT_EQ(ReadUla(0, read), 0u);
    EXPECT_EQ(read[0], 0x0102u);
    EXPECT_EQ(read[1], 0x03040506u);
}

// The six address bytes are split two and four: 00:e0 becomes 0x00E0 in the first word, and
// 8b:aa:bb:cc becomes 0x8BAABBCC in the second.
TEST_F(Firmware, UlaDefaultsToTheIeeeAddress) {
    startOne(R"("firmware": {"ieee_address": "00:e0:8b:aa:bb:cc"})");
    uint32_t read[2] = {};
    ASSERT_EQ(ReadUla(0, read), 0u);
    EXPECT_EQ(read[0], 0x00E0u);
    EXPECT_EQ(read[1], 0x8BAABBCCu);
}

// 0x1003 is rounded down to the word boundary 0x1000. The simulator call takes its length in
// bytes, DumpMemory in words, hence sizeof words against 3.
TEST_F(Firmware, DumpReadsHostWordsFromTheRoundedDownAddress) {
    startOne();
    const std::array<uint32_t, 3> words{0x11223344, 0x55667788, 0x99AABBCC};
    ASSERT_EQ(pqdsim_write_memory(0, 0x1000, words.data(), sizeof words), 0);
    std::array<uint32_t, 3> out{};
    ASSERT_EQ(DumpMemory(0, out.data(), 0x1003, 3), 0u);
    EXPECT_EQ(out, words);
}

// Two words from 0xFFC would end at 0x1004, past the 0x1000 bytes of memory; from 0xFF8 they end
// exactly at 0x1000 and are allowed. After the failure gErrorData[0] holds the code of the refused
// command.
TEST_F(Firmware, DumpPastTheMemoryFails) {
    startOne(R"("firmware": {"memory_size": "0x1000"})");
    std::array<uint32_t, 2> out{};
    EXPECT_EQ(DumpMemory(0, out.data(), 0xFFC, 2), KORVAN_ERR_MAILBOX);
    EXPECT_EQ(gErrorData[0], 0x17);
    EXPECT_EQ(DumpMemory(0, out.data(), 0xFF8, 2), 0u);
}

// words[i] lies at 0x788 + 4 * i, so words[3] is at 0x794 and words[5] at 0x79C. An empty list is
// an anchor that holds its own address.
TEST_F(Firmware, FixedLocationsAtPowerOn) {
    startOne(R"("firmware": {"max_sram_size": [524284, 7], "self_test": [1, 2, 3, 4]})");
    std::array<uint32_t, 6> words{};
    ASSERT_EQ(pqdsim_read_memory(0, 0x788, words.data(), sizeof words), 0);
    EXPECT_EQ(words[0], 524284u);
    EXPECT_EQ(words[1], 7u);
    EXPECT_EQ(words[3], 0x794u); // both load lists empty
    EXPECT_EQ(words[5], 0x79Cu);
    std::array<uint8_t, 8> post{};
    ASSERT_EQ(ReadMem(0, post.data(), 0xA4, 8), 0u);
    EXPECT_EQ(post, (std::array<uint8_t, 8>{1, 2, 3, 4, 0, 0, 0, 0}));
}

TEST_F(Firmware, ConfigurationEntryWrittenIsReadBack) {
    startOne();
    std::array<uint8_t, 60> entry;
    for (std::size_t i = 0; i < entry.size(); ++i)
        entry[i] = static_cast<uint8_t>(i + 1);
    // Region 4 holds 60 bytes, which is why 15 words are requested below while n counts bytes.
    // Every entry byte is its index plus one, so a byte read back shows where it came from.
    ASSERT_EQ(UpdateConfig(0, entry.data(), 4, 60, 60), 0u);
    std::array<uint8_t, 60> out{};
    uint32_t n = 0;
    ASSERT_EQ(DumpConfigurationData(0, out.data(), 4, 15, 0, &n), 0u);
    EXPECT_EQ(n, 60u);
    EXPECT_EQ(out, entry);
    // From an offset, as many bytes as the region still holds.
    ASSERT_EQ(DumpConfigurationData(0, out.data(), 4, 15, 52, &n), 0u);
    // 60 - 52 leaves 8 bytes although 15 words were requested, and the byte at offset 52 has the
    // value 53.
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(out[0], 53);
    // Initialising zeroes the region; an entry longer than it is refused.
    ASSERT_EQ(InitializeRegion(0, 4, 60), 0u);
    std::array<uint8_t, 60> zero{};
    EXPECT_EQ(pqdsim_config_region(0, 4, out.data(), out.size()), 60);
    EXPECT_EQ(out, zero);
    EXPECT_EQ(UpdateConfig(0, entry.data(), 16, 12, 12), KORVAN_ERR_MAILBOX);
    EXPECT_EQ(CleanupRegionConfig(0), 0u);
}

TEST_F(Firmware, WorldGivesRegionWordsInHostOrder) {
    startOne(R"("firmware": {"regions": [{"region": 4, "words": ["0x02412114", 1]}]})");
    std::array<uint32_t, 15> words{};
    uint32_t n = 0;
    ASSERT_EQ(DumpConfigurationData(0, words.data(), 4, 15, 0, &n), 0u);
    EXPECT_EQ(words[0], 0x02412114u);
    EXPECT_EQ(words[1], 1u);
    EXPECT_EQ(words[2], 0u);
}

// A flash load list of three entries at 0x800, 0x820, 0x840.
void writeFlashList() {
    // Writes one 24-byte list entry: word 0 links to the next entry, word 4 is the program id and
    // word 5 the second id word. The entry at 0x820 therefore answers to ImageId{0x03411713,
    // 0x830}.
    auto entry = [](uint32_t at, uint32_t next, uint32_t programId) {
        const std::array<uint32_t, 6> words{next, 0, 0x20000, 0, programId, 0x10 + at};
        pqdsim_write_memory(0, at, words.data(), sizeof words);
    };
    const uint32_t anchor = 0x800;
    pqdsim_write_memory(0, 0x79C, &anchor, 4);
    entry(0x800, 0x820, 0x02412114);
    entry(0x820, 0x840, 0x03411713);
    // The last entry links back to the anchor at 0x79C; that closes the ring and marks the end of
    // the list.
    entry(0x840, 0x79C, 0x06410000);
}

uint32_t memoryWord(uint32_t at) {
    uint32_t v = 0;
    pqdsim_read_memory(0, at, &v, 4);
    return v;
}

TEST_F(Firmware, DeleteLoadEntryUnlinksTheMatchingImage) {
    startOne();
    writeFlashList();
    // Removing the middle entry makes 0x800 point to 0x840. Removing the first one then has no
    // entry before it, so the anchor itself must change.
    ASSERT_EQ(DeleteLoadEntry(0, ImageId{0x03411713, 0x830}), 0u);
    EXPECT_EQ(memoryWord(0x800), 0x840u);
    ASSERT_EQ(DeleteLoadEntry(0, ImageId{0x02412114, 0x810}), 0u);
    EXPECT_EQ(memoryWord(0x79C), 0x840u);
    // The second word must match as well; an unknown image is refused.
    EXPECT_EQ(DeleteLoadEntry(0, ImageId{0x06410000, 0x999}), KORVAN_ERR_MAILBOX);
    EXPECT_EQ(DeleteLoadEntry(0, ImageId{0x03411713, 0x830}), KORVAN_ERR_MAILBOX);
}

TEST_F(Firmware, DeleteLoadEntryStopsOnALoopingList) {
    startOne();
    writeFlashList();
    // The last entry now leads back to the first and the walk never meets the anchor. The id
    // matches no entry, so only a bound on the walk lets the call return.
    const uint32_t loop = 0x800;
    pqdsim_write_memory(0, 0x840, &loop, 4);
    EXPECT_EQ(DeleteLoadEntry(0, ImageId{1, 2}), KORVAN_ERR_MAILBOX);
}

TEST_F(Firmware, LinkGoesDownAndComesBack) {
    startOne();
    HBA_PORTATTRIBUTES port{};
    ASSERT_EQ(DownLink(0, nullptr), 0u);
    GetAdapterPortAttributes(0, 0, &port);
    EXPECT_EQ(port.PortState, uint32_t(HBA_PORTSTATE_LINKDOWN));
    ASSERT_EQ(InitLink(0, nullptr), 0u);
    GetAdapterPortAttributes(0, 0, &port);
    EXPECT_EQ(port.PortState, uint32_t(HBA_PORTSTATE_ONLINE));
}

TEST_F(Firmware, RevisionCarriesTheFirmwareName) {
    start(worldOf({adapterJson("0xF9001AC7", R"("firmware_version": "2.10A4")")}));
    MailboxCommand revision;
    ASSERT_EQ(ReadRev(0, &revision), 0u);
    // The name starts at byte 32 of the response and must be null-terminated for this comparison.
    EXPECT_STREQ(reinterpret_cast<const char *>(revision.bytes + 32), "2.10A4");
    EXPECT_EQ(revision.bytes[2], 0x11);
    EXPECT_EQ(revision.bytes[0] | revision.bytes[1], 0);
}

TEST_F(Firmware, CommandsWaitForAnAdapterTheLibraryHasOpened) {
    // Loads the world without start(), so the adapter exists in the simulator but the library has
    // not opened it.
    loadWorld(worldOf({adapterJson("0xF9001AC7")}));
    Raw command(0x0B);
    EXPECT_NE(command.issue(8, 92), 0u); // before InitDiagEnv
    EXPECT_NE(ReadMem(0, command.bytes.data(), 0, 4), 0u);
}

class Memory : public ::testing::Test {};

// A region that remembers its bytes, standing for a flash window.
class Window : public pqdsim::MemoryRegion {
  public:
    std::array<uint8_t, 64> bytes{};
    // The offset counts from the start of the window, so address 0x10004 arrives as 4. Neither
    // method checks bounds; they rely on AdapterMemory refusing a range that leaves the window.
    bool read(uint32_t offset, std::span<uint8_t> out) const override {
        std::memcpy(out.data(), bytes.data() + offset, out.size());
        return true;
    }
    bool write(uint32_t offset, std::span<const uint8_t> in) override {
        std::memcpy(bytes.data() + offset, in.data(), in.size());
        return true;
    }
};

TEST_F(Memory, MappedRegionAnswersInsideItsRange) {
    pqdsim::AdapterMemory memory(0x1000);
    auto window = std::make_shared<Window>();
    ASSERT_TRUE(memory.map(0x10000, 64, window));
    EXPECT_FALSE(memory.map(0x10020, 64, window)); // overlaps
    EXPECT_FALSE(memory.map(0xFFFFFFF0, 64, window)); // wraps
    ASSERT_TRUE(memory.writeWord(0x10004, 0xCAFEF00D));
    // The word is stored lowest byte first. The shifted bytes combine to a signed int, so the
    // expected value is cast to int as well.
    EXPECT_EQ(window->bytes[4] | window->bytes[5] << 8 | window->bytes[6] << 16 | window->bytes[7] << 24,
              int(0xCAFEF00D));
    uint32_t v = 0;
    EXPECT_TRUE(memory.readWord(0x10004, v));
    EXPECT_EQ(v, 0xCAFEF00Du);
    std::array<uint8_t, 8> straddling{};
    // The window ends at 0x10040 and this read would end at 0x10044; the next would end at 0x1004,
    // past 0x1000 bytes of RAM.
    EXPECT_FALSE(memory.read(0x1003C, straddling)); // runs out of the window
    EXPECT_FALSE(memory.read(0xFFC, straddling));   // runs out of RAM
    EXPECT_TRUE(memory.read(0xFF8, straddling));
    memory.unmap(0x10000);
    EXPECT_FALSE(memory.readWord(0x10004, v));
}

TEST_F(Memory, RamSpansPagesAndReadsZeroUnwritten) {
    pqdsim::AdapterMemory memory(0x4000);
    std::array<uint8_t, 16> in{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // 16 bytes from 0xFF8 end at 0x1008 and so cross the 0x1000 boundary.
    ASSERT_TRUE(memory.write(0xFF8, in));
    std::array<uint8_t, 16> out{};
    ASSERT_TRUE(memory.read(0xFF8, out));
    EXPECT_EQ(out, in);
    // out still holds 1 to 16 here, so the zeros expected next must have been written by this
    // read.
    ASSERT_TRUE(memory.read(0x3000, out));
    EXPECT_EQ(out, (std::array<uint8_t, 16>{}));
}

} // namespace

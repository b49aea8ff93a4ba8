// The mailbox records the operations hand to IssueMbox, byte for byte, and
// what they do with the answer and with failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

#include "diag/diag_fixture.h"

namespace {

using korvan::test::callSequence;
using korvan::test::DiagTest;
using korvan::test::sentCommands;

// Checks mailbox operations on both sides of IssueMbox: the record and sizes they send, and what
// they do with the answer. Table rows pair a call with its expected result, and parameterized
// tests run each row after startOne has brought up a simulated adapter. What was sent, and what
// came back, is read through sentCommands. Failures and altered answers are arranged before the
// call, and gErrorData is checked after it. Some rows write into shared buffers at namespace
// scope, so a test must not count on what those hold.
struct RecordCase {
    const char *name;
    std::function<uint64_t()> call;
    uint8_t code;
    uint8_t flags;
    std::array<uint32_t, 5> words; // parameter words 1 to 5
    uint32_t sendSize;
    uint32_t returnSize;
    std::vector<uint8_t> data = {}; // from offset 20
};

std::vector<uint8_t> expectedRecord(const RecordCase &c) {
    // Starting from zeros makes the comparison cover unused bytes too: anything an operation
    // leaves behind in the record counts as a difference.
    std::vector<uint8_t> r(KORVAN_MAILBOX_SIZE, 0);
    r[2] = c.code;
    r[3] = c.flags;
    // Parameter word n sits at offset 4 * n with its highest byte first, so 0x03411713 as word 2
    // gives 03 41 17 13 at offsets 8 to 11.
    for (unsigned n = 1; n <= 5; ++n)
        for (unsigned b = 0; b < 4; ++b)
            r[4 * n + b] = static_cast<uint8_t>(c.words[n - 1] >> (24 - 8 * b));
    // The data area begins at offset 20, which is also where word 5 lies. A row with data
    // overwrites that word, which is why the UpdateConfig row gives 0x01020304 there, the first
    // four bytes of its data.
    std::copy(c.data.begin(), c.data.end(), r.begin() + KORVAN_MAILBOX_DATA_OFFSET);
    return r;
}

// Holds 480 bytes, more than the largest dump in the table copies: 111 words are 444 bytes.
std::array<uint8_t, 480> scratch;
MailboxCommand callerRecord;
uint32_t count;
const std::array<uint8_t, 8> kEntry{1, 2, 3, 4, 5, 6, 7, 8};
const uint32_t kUla[2] = {0x00001122, 0x33445566};
constexpr uint32_t kAll = 0xFFFFFFFFu;

// Several words are packed or derived. A dump returns 36 bytes plus 4 per word, so 2 words give 44
// and 111 give 480. Configuration calls put one 16-bit value above the region: 0x0102 and 16 give
// 0x01020010, and length 68 with region 5 gives 0x00440005. Restart turns any nonzero argument
// into one bit, 1 for the first and 2 for the second, so 5 and 9 give 3.
const RecordCase kRecords[] = {
    {"ReadNvparms", [] { return ReadNvparms(0, scratch.data()); }, 0x02, 0, {}, 8, 84},
    {"ReadNvramParams", [] { return ReadNvramParams(0, &callerRecord); }, 0x02, 0, {kAll, kAll, kAll, 0}, 40, 40},
    {"InitLink", [] { return InitLink(0, scratch.data()); }, 0x05, 0, {}, 8, 12},
    {"DownLink", [] { return DownLink(0, nullptr); }, 0x06, 0, {}, 8, 12},
    {"ConfigLink", [] { return ConfigLink(0, scratch.data()); }, 0x07, 0, {}, 8, 84},
    {"PartSlim", [] { return PartSlim(0, scratch.data()); }, 0x08, 0, {}, 8, 44},
    {"ConfigRing", [] { return ConfigRing(0, scratch.data()); }, 0x09, 0, {}, 8, 36},
    {"ResetRing", [] { return ResetRing(0, scratch.data()); }, 0x0A, 0, {}, 8, 12},
    {"ReadConfig", [] { return ReadConfig(0, scratch.data()); }, 0x0B, 0, {}, 8, 92},
    {"ReadRconfig", [] { return ReadRconfig(0, scratch.data()); }, 0x0C, 0, {}, 8, 52},
    {"ReadStatusClear", [] { return ReadStatus(0, scratch.data(), 1); }, 0x0E, 0, {0x80000000u}, 12, 92},
    {"ReadStatusOnlyLowestBitCounts", [] { return ReadStatus(0, scratch.data(), 2); }, 0x0E, 0, {}, 12, 92},
    {"ReadXri", [] { return ReadXri(0, scratch.data()); }, 0x10, 0, {}, 8, 44},
    {"ReadRev", [] { return ReadRev(0, &callerRecord); }, 0x11, 0, {0x80000000u}, 180, 180},
    {"ReadLinkStatus", [] { return ReadLinkStatus(0, scratch.data()); }, 0x12, 0, {}, 8, 84},
    {"DumpMemoryRoundsDown", [] { return DumpMemory(0, scratch.data(), 0x78B, 2); }, 0x17, 0x02, {1, 0, 0x788, 2},
     36, 44},
    {"DumpMemoryLargest", [] { return DumpMemory(0, scratch.data(), 0x100, 111); }, 0x17, 0x02, {1, 0, 0x100, 111},
     36, 480},
    {"DumpConfigurationData", [] { return DumpConfigurationData(0, scratch.data(), 16, 2, 0x0102, &count); }, 0x17,
     0, {2, 0x01020010, 0, 2}, 32, 132},
    {"RestartNoFlags", [] { return Restart(0, 0, 0); }, 0x1A, 0, {0}, 8, 8},
    {"RestartFirstFlag", [] { return Restart(0, 7, 0); }, 0x1A, 0, {1}, 8, 8},
    {"RestartBothFlags", [] { return Restart(0, 5, 9); }, 0x1A, 0, {3}, 8, 8},
    {"UpdateConfig", [] { return UpdateConfig(0, kEntry.data(), 16, 8, 8); }, 0x1B, 0, {2, 0x00080010, 0, 8, 0x01020304},
     32, 132, {1, 2, 3, 4, 5, 6, 7, 8}},
    {"InitializeRegion", [] { return InitializeRegion(0, 5, 68); }, 0x1B, 0, {1, 0x00440005}, 36, 32},
    {"CleanupRegionConfig", [] { return CleanupRegionConfig(0); }, 0x1B, 0, {3}, 36, 32},
    {"DeleteLoadEntry", [] { return DeleteLoadEntry(0, ImageId{0x03411713, 0x00000001}); }, 0x1D, 0,
     {1, 0x03411713, 0x00000001}, 28, 8},
    {"ReadUla", [] {
         // A local pair is enough, since this table checks only what is sent.
         uint32_t ula[2];
         return ReadUla(0, ula);
     }, 0x98, 0,
     {KORVAN_ULA_QUALIFIER}, 32, 32},
    {"WriteUla", [] { return WriteUla(0, kUla); }, 0x98, 0, {KORVAN_ULA_QUALIFIER, 0x1122, 0x33445566}, 32, 32},
};

class CommandRecord : public DiagTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(CommandRecord, IsSentByteForByte) {
    startOne();
    const RecordCase &c = GetParam();
    // Two of the calls take the caller's record. The filler shows that its old content does not
    // reach the adapter.
    std::fill(callerRecord.bytes, callerRecord.bytes + sizeof callerRecord.bytes, uint8_t{0xEE});
    c.call();
    auto sent = sentCommands();
    // Each operation in the table amounts to exactly one mailbox command.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].sendSize, c.sendSize);
    EXPECT_EQ(sent[0].returnSize, c.returnSize);
    EXPECT_EQ(sent[0].record, expectedRecord(c));
}

INSTANTIATE_TEST_SUITE_P(Operations, CommandRecord, ::testing::ValuesIn(kRecords),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

// An operation that copies `size` bytes of an answer, from offset `from`,
// into a caller buffer; the ULA words arrive as host values.
struct ReaderCase {
    const char *name;
    uint8_t code;
    std::size_t size;
    std::function<uint64_t(uint8_t *)> call;
    // Most answers are copied from parameter word 1, at offset 4; the rows that use dumps take
    // theirs from the data area at offset 20.
    std::size_t from = 4;
    bool bigEndianWords = false;
};

const ReaderCase kReaders[] = {
    {"ReadNvparms", 0x02, 4, [](uint8_t *out) { return ReadNvparms(0, out); }},
    {"PartSlim", 0x08, 40, [](uint8_t *out) { return PartSlim(0, out); }},
    {"ReadConfig", 0x0B, 88, [](uint8_t *out) { return ReadConfig(0, out); }},
    {"ReadRconfig", 0x0C, 48, [](uint8_t *out) { return ReadRconfig(0, out); }},
    {"ReadStatus", 0x0E, 88, [](uint8_t *out) { return ReadStatus(0, out, 0); }},
    {"ReadXri", 0x10, 40, [](uint8_t *out) { return ReadXri(0, out); }},
    {"ReadLinkStatus", 0x12, 80, [](uint8_t *out) { return ReadLinkStatus(0, out); }},
    {"DumpMemory", 0x17, 8, [](uint8_t *out) { return DumpMemory(0, out, 0x788, 2); }, 20},
    {"DumpConfigurationData", 0x17, 8,
     [](uint8_t *out) {
         uint32_t n = 0;
         return DumpConfigurationData(0, out, 16, 2, 0, &n);
     },
     20},
    {"ReadUla", 0x98, 8, [](uint8_t *out) { return ReadUla(0, reinterpret_cast<uint32_t *>(out)); }, 8, true},
    {"GetMaxSramSize", 0x17, 8,
     [](uint8_t *out) {
         // The two results go into neighbouring words, so they can be compared as one run of 8
         // bytes like the other rows.
         auto *w = reinterpret_cast<uint32_t *>(out);
         return GetMaxSramSize(0, w, w + 1);
     },
     20},
    {"ReadFlashIEEEAddress", 0x17, 8, [](uint8_t *out) { return ReadFlashIEEEAddress(0, out); }, 20},
};

constexpr uint8_t kGuard = 0xA5;
// The largest answer copied is 88 bytes, so at least 40 guard bytes remain behind it to show an
// overrun.
constexpr std::size_t kBuffer = 128;

class AnswerCopy : public DiagTest, public ::testing::WithParamInterface<ReaderCase> {};

// The answer lands in exactly `size` bytes, taken from the record the
// adapter returned.
TEST_P(AnswerCopy, FillsExactlyItsBytes) {
    startOne();
    const ReaderCase &c = GetParam();
    // Aligned because some rows use the buffer as uint32_t words.
    alignas(4) std::array<uint8_t, kBuffer> out;
    out.fill(kGuard);
    ASSERT_EQ(c.call(out.data()), 0u);
    auto sent = sentCommands();
    ASSERT_EQ(sent.size(), 1u);
    // The expected bytes come from the answer that was actually returned, so the test does not
    // depend on the simulated adapter's particular values.
    std::vector<uint8_t> expected(sent[0].answer.begin() + c.from, sent[0].answer.begin() + c.from + c.size);
    // The record holds words with the highest byte first. On a little-endian host the value
    // 0x00001122 lies in memory as 22 11 00 00, so each group of four bytes is turned round before
    // comparing.
    if (c.bigEndianWords)
        for (std::size_t i = 0; i < expected.size(); i += 4)
            std::reverse(expected.begin() + i, expected.begin() + i + 4);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + c.size), expected);
    EXPECT_TRUE(std::all_of(out.begin() + c.size, out.end(), [](uint8_t b) { return b == kGuard; }));
}

TEST_P(AnswerCopy, FailureLeavesTheBufferAndRecordsCodeAndStatus) {
    startOne();
    // The failure is set for the first command with this code only, so the second call further
    // down succeeds.
    pqdsim_fail_mailbox(0, GetParam().code, 1, 0x4321, 7);
    std::array<uint8_t, kBuffer> out;
    out.fill(kGuard);
    EXPECT_EQ(GetParam().call(out.data()), KORVAN_ERR_MAILBOX);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == kGuard; }));
    EXPECT_EQ(gErrorData[0], GetParam().code);
    EXPECT_EQ(gErrorData[1], 0x4321);
    // A later success leaves the record of the failure in place.
    EXPECT_EQ(GetParam().call(out.data()), 0u);
    EXPECT_EQ(gErrorData[0], GetParam().code);
    EXPECT_EQ(gErrorData[1], 0x4321);
}

TEST_P(AnswerCopy, NullBufferSendsNothing) {
    startOne();
    // Called directly because the table's lambda derives the second pointer as w + 1, and both
    // arguments are to be null here.
    if (std::string_view(GetParam().name) == "GetMaxSramSize")
        EXPECT_EQ(GetMaxSramSize(0, nullptr, nullptr), KORVAN_ERR_MAILBOX_NOT_SENT);
    else
        EXPECT_EQ(GetParam().call(nullptr), KORVAN_ERR_MAILBOX_NOT_SENT);
    EXPECT_TRUE(sentCommands().empty());
}

INSTANTIATE_TEST_SUITE_P(Operations, AnswerCopy, ::testing::ValuesIn(kReaders),
                         [](const auto &info) { return std::string(info.param.name); });

class MailboxFailure : public DiagTest {};

// gErrorData is read back from the record, not from the IssueMbox result:
// a call that fails without the adapter touching the record shows the code
// sent and status 0.
TEST_F(MailboxFailure, StatusComesFromTheReturnedRecord) {
    startOne();
    pqdsim_fail_call("IssueMbox", 1, 99);
    std::array<uint8_t, 88> out{};
    EXPECT_EQ(ReadConfig(0, out.data()), KORVAN_ERR_MAILBOX);
    EXPECT_EQ(gErrorData[0], 0x0B);
    EXPECT_EQ(gErrorData[1], 0);
}

TEST_F(MailboxFailure, RecordsTheFirmwaresOwnRefusal) {
    startOne();
    std::array<uint8_t, 24> out{};
    // Region 9 is not in the adapter's configuration area.
    EXPECT_EQ(DumpConfigurationData(0, out.data(), 9, 2, 0, &count), KORVAN_ERR_MAILBOX);
    EXPECT_EQ(gErrorData[0], 0x17);
    // The status value is the simulated firmware's own choice, so only its presence is checked.
    EXPECT_NE(gErrorData[1], 0);
}

TEST_F(MailboxFailure, RestartAndWriteUlaRestoreTheBoardEnvironmentAfterFailure) {
    startOne();
    for (auto call : {std::function<uint64_t()>([] { return Restart(0, 1, 0); }),
                      std::function<uint64_t()>([] { return WriteUla(0, kUla); })}) {
        // Cleared on each pass, so that the first sent command and the call sequence belong to the
        // call just made.
        pqdsim_journal_clear();
        // Any command will do, since the two operations send different codes, 0x1A and 0x98.
        pqdsim_fail_mailbox(0, PQDSIM_ANY_COMMAND, 1, 0x0042, 0);
        EXPECT_EQ(call(), KORVAN_ERR_MAILBOX);
        EXPECT_EQ(gErrorData[1], 0x0042);
        // Environment 2 is set before the command and 1 after it, even though the command failed.
        // An early return on failure would leave the board in environment 2.
        EXPECT_EQ(callSequence({"SetBrdEnv", "IssueMbox"}),
                  (std::vector<std::string>{"SetBrdEnv 2", "IssueMbox " + std::to_string(sentCommands()[0].sendSize),
                                            "SetBrdEnv 1"}));
    }
}

TEST_F(MailboxFailure, ReadUlaLeavesTheBoardEnvironmentAlone) {
    startOne();
    uint32_t ula[2];
    EXPECT_EQ(ReadUla(0, ula), 0u);
    EXPECT_TRUE(korvan::test::journalOf("SetBrdEnv").empty());
}

class MailboxLimits : public DiagTest {};

TEST_F(MailboxLimits, DumpBeyondTheRecordIsRefusedUnsent) {
    startOne();
    std::vector<uint8_t> out(4 * 200);
    // One word more than the largest dump: 36 + 4 * 112 is 484 bytes, past the 480 that 111 words
    // fill.
    EXPECT_EQ(DumpMemory(0, out.data(), 0, 112), KORVAN_ERR_MAILBOX_NOT_SENT);
    EXPECT_TRUE(sentCommands().empty());
    // A refusal before sending is told by the return value alone; gErrorData describes only
    // commands that were issued.
    EXPECT_EQ(gErrorData[0], 0);
}

TEST_F(MailboxLimits, EntryBeyondTheDataAreaIsRefusedUnsent) {
    startOne();
    std::vector<uint8_t> entry(600);
    // From offset 20, 461 bytes would end at 481, one byte more than the 480 of the largest
    // answer.
    EXPECT_EQ(UpdateConfig(0, entry.data(), 4, 461, 461), KORVAN_ERR_MAILBOX_NOT_SENT);
    EXPECT_EQ(UpdateConfig(0, nullptr, 4, 8, 8), KORVAN_ERR_MAILBOX_NOT_SENT);
    EXPECT_TRUE(sentCommands().empty());
}

// The adapter names the byte count of a configuration dump; the copy stops
// at the words the caller asked for and at the data the response can hold.
struct BoundCase {
    uint32_t words;
    uint32_t claimed;
    uint32_t copied;
};

class ConfigDumpBound : public DiagTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(ConfigDumpBound, CopiesNoMoreThanCallerAndResponseHold) {
    startOne();
    pqdsim_patch_mailbox_answer(0, 0x17, 1, 4, GetParam().claimed);
    std::array<uint8_t, 480> out;
    out.fill(kGuard);
    // Starts at a value no case expects, so the call must store the count itself.
    uint32_t n = 12345;
    ASSERT_EQ(DumpConfigurationData(0, out.data(), 4, GetParam().words, 0, &n), 0u);
    EXPECT_EQ(n, GetParam().copied);
    // The guard is checked from n onwards, which ties the reported count to the bytes really
    // written.
    EXPECT_TRUE(std::all_of(out.begin() + n, out.end(), [](uint8_t b) { return b == kGuard; }));
}

// The result is the smallest of three limits: 4 * words, the claimed count, and 112, which is the
// 132-byte response less its first 20 bytes. So 100 words with 400 claimed give 112, and a claim
// of 0xFFFFFFFF with 2 words still gives 8.
INSTANTIATE_TEST_SUITE_P(Counts, ConfigDumpBound,
                         ::testing::Values(BoundCase{15, 60, 60},     // as returned
                                           BoundCase{15, 12, 12},     // fewer than asked
                                           BoundCase{2, 400, 8},      // the caller's words
                                           BoundCase{100, 400, 112},  // the response
                                           BoundCase{2, 0xFFFFFFFF, 8}));

} // namespace

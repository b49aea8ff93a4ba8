// Adapter family from the identification word and the JEDEC identifier,
// the JEDEC rule over the two revision words, the maximum SRAM size, the
// flash IEEE address and dual-channel boards.
#include <gtest/gtest.h>

#include <array>

#include "diag/diag_fixture.h"

namespace {

using korvan::test::adapterJson;
using korvan::test::DiagTest;
using korvan::test::sentCommands;
using korvan::test::worldOf;

// Gives a fragment to splice into an adapter object. The number is written in decimal because JSON
// has no hexadecimal: 0x20 becomes 32.
std::string jedec(uint32_t id) { return R"("firmware": {"jedec_id": )" + std::to_string(id) + "}"; }

// `jedecId` is what the simulated firmware reports, even in rows where the library never asks for
// it.
struct FamilyCase {
    const char *pciId;
    uint32_t jedecId;
    uint32_t family;
    bool asksAdapter; // whether the revision data are read
};

class Family : public DiagTest, public ::testing::WithParamInterface<FamilyCase> {};

// Commands sent while the library starts would hide the answer, so the journal is cleared and any
// mailbox command left in it comes from AdapterFamily.
TEST_P(Family, FollowsTheTableInOrder) {
    start(worldOf({adapterJson(GetParam().pciId, jedec(GetParam().jedecId))}));
    pqdsim_journal_clear();
    EXPECT_EQ(AdapterFamily(0), GetParam().family);
    EXPECT_EQ(!sentCommands().empty(), GetParam().asksAdapter);
}

// The first rows pair a known word with identifier 0x20, which alone would give 0xF700, so the
// word is seen to win without a command. Identifier 0x12 gives 0xF980 or 0xF0A5 depending on the
// word, while 0x26 and 0x28 both give 0xF900. Identifiers 0 and 0x27 match no row and give
// 0xFFF20000.
INSTANTIATE_TEST_SUITE_P(
    Table, Family,
    ::testing::Values(FamilyCase{"0xF3001234", 0x20, 0xF300, false}, FamilyCase{"0xF3FFFFFF", 0x20, 0xF300, false},
                      FamilyCase{"0xF0851234", 0x20, 0xF085, false}, FamilyCase{"0xF0951234", 0x20, 0xF095, false},
                      // Near misses of the masks go to the JEDEC identifier.
                      FamilyCase{"0xF0860000", 0x20, 0xF700, true}, FamilyCase{"0xF2FFFFFF", 0x20, 0xF700, true},
                      FamilyCase{"0xF0950000", 0x99, 0xF095, false}, FamilyCase{"0xF9001AC7", 0x26, 0xF900, true},
                      FamilyCase{"0xF9001AC7", 0x28, 0xF900, true}, FamilyCase{"0xF7001AC7", 0x20, 0xF700, true},
                      FamilyCase{"0xF8001AC7", 0x21, 0xF800, true}, FamilyCase{"0xF8021AC7", 0x25, 0xF802, true},
                      FamilyCase{"0xF0981AC7", 0x36, 0xF098, true}, FamilyCase{"0xF9801234", 0x12, 0xF980, true},
                      FamilyCase{"0xFA001AC7", 0x38, 0xFA00, true}, FamilyCase{"0xF0A51AC7", 0x12, 0xF0A5, true},
                      FamilyCase{"0x1AE51AC7", 0x1ACC, 0x1AE5, true}, FamilyCase{"0xF9001AC7", 0, 0xFFF20000, true},
                      FamilyCase{"0xF9001AC7", 0x27, 0xFFF20000, true}));

// The failure is set up twice because each one covers a single command. ReadJedecID reports it as
// identifier 0 and leaves the command code and the mailbox status in gErrorData; AdapterFamily
// turns the same failure into the unknown family.
TEST_F(Family, UnreadableRevisionIsTheUnknownFamily) {
    startOne();
    pqdsim_fail_mailbox(0, 0x11, 1, 0x0033, 0);
    EXPECT_EQ(ReadJedecID(0), 0);
    EXPECT_EQ(gErrorData[0], 0x11);
    EXPECT_EQ(gErrorData[1], 0x0033);
    pqdsim_fail_mailbox(0, 0x11, 1, 0x0033, 0);
    EXPECT_EQ(AdapterFamily(0), KORVAN_FAMILY_UNKNOWN);
}

// With one adapter, index 1 is the first invalid one; the larger values check that the bound holds
// far past the end. The empty command list shows that the index is checked before anything is
// sent.
TEST_F(Family, AnIndexPastTheAdaptersIsUnknownWithoutACommand) {
    startOne();
    EXPECT_EQ(AdapterFamily(1), KORVAN_FAMILY_UNKNOWN);
    EXPECT_EQ(AdapterFamily(100000), KORVAN_FAMILY_UNKNOWN);
    EXPECT_EQ(ReadJedecID(300), 0);
    EXPECT_EQ(IsVeskDC(100000, 5), 0);
    EXPECT_TRUE(sentCommands().empty());
}

// Word A is revision word 2, word B word 3; the identifier is bits 12-27.
struct JedecCase {
    const char *pciId;
    uint32_t wordA;
    uint32_t wordB;
    uint16_t jedec;
};

class JedecRule : public DiagTest, public ::testing::WithParamInterface<JedecCase> {};

// The world gives the revision words themselves instead of a jedec_id, so the test controls every
// bit the rule looks at.
TEST_P(JedecRule, PicksTheWordAndTheBits) {
    std::string firmware = R"("firmware": {"revision_words": [)" + std::to_string(GetParam().wordA) + ", " +
                           std::to_string(GetParam().wordB) + "]}";
    start(worldOf({adapterJson(GetParam().pciId, firmware)}));
    EXPECT_EQ(ReadJedecID(0), GetParam().jedec);
}

// Word A is used when it has a bit above bit 3, otherwise word B. 0x00026001 has such bits, and
// shifted right by 12 gives 0x26; 0x0000000F has none, so B supplies the 0x26. Device F700 takes B
// even though A would qualify, hence 0x20. For 0xF1234FFF the shift leaves 0xF1234, and the 16-bit
// mask drops the top digit to give 0x1234.
INSTANTIATE_TEST_SUITE_P(Words, JedecRule,
                         ::testing::Values(JedecCase{"0xF9001AC7", 0x00026001, 0x00020002, 0x26},
                                           JedecCase{"0xF9001AC7", 0x0000000F, 0x00026002, 0x26}, // no bit above 3
                                           JedecCase{"0xF9001AC7", 0x00000010, 0x00026002, 0x00}, // bit 4: word A
                                           JedecCase{"0xF7001AC7", 0x00026001, 0x00020002, 0x20}, // device F700
                                           JedecCase{"0xF9001AC7", 0xF1234FFF, 0, 0x1234},       // bits 12-27
                                           JedecCase{"0xF9001AC7", 0, 0xFFFFFFFF, 0xFFFF}));

// Both values come from one command, whose word 3 is 0x788 and word 4 the count of two words. The
// second value has four different bytes, so a wrong byte order would show.
TEST_F(DiagTest, MaxSramSizeGivesBothWordsAsTheAdapterKeepsThem) {
    startOne(R"("firmware": {"max_sram_size": ["0x7FFFC", "0x12345678"]})");
    uint32_t first = 0, second = 0;
    ASSERT_EQ(GetMaxSramSize(0, &first, &second), 0u);
    EXPECT_EQ(first, 0x7FFFCu);
    EXPECT_EQ(second, 0x12345678u);
    auto sent = sentCommands();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].word(3), 0x788u);
    EXPECT_EQ(sent[0].word(4), 2u);
}

// The outputs start with two different values, so a write to either one, or a swap, would be
// noticed.
TEST_F(DiagTest, MaxSramSizeFailureLeavesTheOutputs) {
    startOne();
    pqdsim_fail_mailbox(0, 0x17, 1, 5, 0);
    uint32_t first = 11, second = 22;
    EXPECT_EQ(GetMaxSramSize(0, &first, &second), KORVAN_ERR_MAILBOX);
    EXPECT_EQ(first, 11u);
    EXPECT_EQ(second, 22u);
}

// The 0xEE filling shows how far the call writes: two words, that is 8 bytes, with six of address
// and two zeros. The last four bytes of the buffer must stay untouched.
TEST_F(DiagTest, FlashIeeeAddressIsRegionSixteen) {
    startOne(R"("firmware": {"ieee_address": "00:e0:8b:12:34:56"})");
    std::array<uint8_t, 12> out;
    out.fill(0xEE);
    ASSERT_EQ(ReadFlashIEEEAddress(0, out.data()), 0u);
    EXPECT_EQ(out, (std::array<uint8_t, 12>{0x00, 0xe0, 0x8b, 0x12, 0x34, 0x56, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}));
    auto sent = sentCommands();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].word(2), 16u); // region 16, offset 0
    EXPECT_EQ(sent[0].word(4), 2u);
}

// Two adapter functions; the second is placed and identified as given.
struct SiblingCase {
    // The name becomes part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique in the table.
    const char *name;
    const char *firstPci;
    const char *secondPci;
    const char *secondPlace;
    // How many adapters, counted from index 0, the search for a sibling may cover.
    uint32_t count;
    int dualChannel;
};

// Also used without a parameter by the built-in board test below.
class DualChannel : public DiagTest, public ::testing::WithParamInterface<SiblingCase> {};

// Adapter 0 is always at bus 5, slot 3, function 0, and the row places adapter 1. Both report
// identifier 0x12, so the rows differ only in word, place and count. The indexes 1 and 2 passed to
// adapterJson give the two different WWNs.
TEST_P(DualChannel, NeedsTheSameWordBusAndSlotAndAnotherFunction) {
    const SiblingCase &c = GetParam();
    std::string place = R"("pci_bus": 5, "pci_device": 3, "pci_function": 0, )";
    start(worldOf({adapterJson(c.firstPci, place + jedec(0x12), 1),
                   adapterJson(c.secondPci, std::string(c.secondPlace) + ", " + jedec(0x12), 2)}));
    EXPECT_EQ(IsVeskDC(0, c.count), c.dualChannel);
}

// Each row expecting 0 changes one condition of the Siblings row. Function 7 is accepted as well
// as 1, so the functions need only differ. A count of 1 leaves the sibling out of the search,
// while 4000 with two adapters still finds it.
INSTANTIATE_TEST_SUITE_P(
    Boards, DualChannel,
    ::testing::Values(
        SiblingCase{"Siblings", "0xFA001AC7", "0xFA001AC7", R"("pci_bus": 5, "pci_device": 3, "pci_function": 1)", 2, 1},
        SiblingCase{"F0A5Siblings", "0xF0A51AC7", "0xF0A51AC7", R"("pci_bus": 5, "pci_device": 3, "pci_function": 7)",
                    2, 1},
        SiblingCase{"SameFunction", "0xFA001AC7", "0xFA001AC7", R"("pci_bus": 5, "pci_device": 3, "pci_function": 0)",
                    2, 0},
        SiblingCase{"OtherWord", "0xFA001AC7", "0xFA011AC7", R"("pci_bus": 5, "pci_device": 3, "pci_function": 1)", 2,
                    0},
        SiblingCase{"OtherBus", "0xFA001AC7", "0xFA001AC7", R"("pci_bus": 6, "pci_device": 3, "pci_function": 1)", 2, 0},
        SiblingCase{"OtherSlot", "0xFA001AC7", "0xFA001AC7", R"("pci_bus": 5, "pci_device": 4, "pci_function": 1)", 2,
                    0},
        SiblingCase{"NotADualChannelFamily", "0xF9801AC7", "0xF9801AC7",
                    R"("pci_bus": 5, "pci_device": 3, "pci_function": 1)", 2, 0},
        SiblingCase{"CountCoversOnlyItself", "0xFA001AC7", "0xFA001AC7",
                    R"("pci_bus": 5, "pci_device": 3, "pci_function": 1)", 1, 0},
        SiblingCase{"CountPastTheAdapters", "0xFA001AC7", "0xFA001AC7",
                    R"("pci_bus": 5, "pci_device": 3, "pci_function": 1)", 4000, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// No world is given here, so the library starts on the simulator's built-in one. At least four
// adapters must be present before indexes 2 and 3 are asked; both must answer 1, whichever of the
// two is named.
TEST_F(DualChannel, BuiltInBoardIsDualChannel) {
    pqdsim_reset();
    KORVAN_InitLibrary();
    ASSERT_GE(AdapterNum, 4u);
    EXPECT_EQ(IsVeskDC(0, AdapterNum), 0);
    EXPECT_EQ(IsVeskDC(2, AdapterNum), 1);
    EXPECT_EQ(IsVeskDC(3, AdapterNum), 1);
    EXPECT_EQ(AdapterFamily(0), KORVAN_FAMILY_F900);
    EXPECT_EQ(AdapterFamily(1), KORVAN_FAMILY_F700);
}

} // namespace

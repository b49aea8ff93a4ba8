// The syntax of the driver configuration file: line classes, the entry
// parsers, the formatter and the texts the library writes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "bindings/config_syntax.h"
#include "korvan/bindings.h"
#include "korvan/frame.h"

namespace {

// The four expectations are independent, since one line can belong to several classes. The start
// field holds the binding type that the line opens, or 0 if it opens none.
struct LineCase {
    const char *line;
    bool comment;
    uint32_t start;
    bool end;
    bool entry;
};

class LineClasses : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineClasses, EachTestSeesItsClass) {
    const LineCase &c = GetParam();
    EXPECT_EQ(IsCommentLine(c.line), c.comment);
    EXPECT_EQ(IsBindingStatement(c.line), c.start);
    EXPECT_EQ(IsEndOfType(c.line), c.end);
    EXPECT_EQ(IsValidAixBinding(c.line), c.entry);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineClasses,
    ::testing::Values(LineCase{"# a comment\n", true, 0, false, false},
                      LineCase{" \t # indented comment\n", true, 0, false, false},
                      LineCase{"   #char *ravn_fcp_bind_WWPN[] = {0};\n", true, 0, true, false},
                      LineCase{"\n", false, 0, false, false}, LineCase{"    \n", false, 0, false, false},
                      LineCase{"", false, 0, false, false},
                      LineCase{"char *ravn_fcp_bind_WWNN[] = {0};\n", false, HBA_BIND_TO_WWNN, true, false},
                      LineCase{"char *ravn_fcp_bind_WWPN[] = {0};\n", false, HBA_BIND_TO_WWPN, true, false},
                      LineCase{"char *ravn_fcp_bind_DID[]  = {0};\n", false, HBA_BIND_TO_D_ID, true, false},
                      LineCase{"x *ravn_fcp_bind_WWPN[ *ravn_fcp_bind_WWNN[\n", false, HBA_BIND_TO_WWNN, false,
                               false},
                      LineCase{"char *ravn_fcp_bind_WWPN[]= {\"20000000c9a1b2c3:ravn0t5\",\n", false,
                               HBA_BIND_TO_WWPN, false, true},
                      LineCase{"                             \"0000ef:ravn1t3\",\n", false, 0, false, true},
                      LineCase{"#                            \"0000ef:ravn1t3\",\n", true, 0, false, false},
                      LineCase{"                            0};\n", false, 0, true, false},
                      LineCase{"                            };\n", false, 0, false, false},
                      LineCase{"ravn_fcp_bind_WWPN[] = {0};\n", false, 0, true, false},
                      LineCase{"int ravn0_automap = 1;\n", false, 0, false, false}));

// The line walker reads sixteen bytes at a time: each byte it looks for,
// at every place in a block and across the next one, must give the facts
// the line classes give, and the line must end at its own newline.
TEST(FirstLine, GivesTheLineClassesFactsWhereverItsBytesFall) {
    const std::string_view parts[] = {":ravn", "*ravn_fcp_bind_WWPN[", "*ravn_fcp_bind_DID[", "0};", "0", "}", ";",
                                      "+", "*", ":", "#", "\"20:ravn1t2\", \"21:ravn1t3\""};
    for (std::string_view part : parts)
        for (std::size_t blanks = 0; blanks < 40; ++blanks)
            for (std::string_view after : {"", "x}", "0 ;", "\n#next:ravn 0};\n"}) {
                std::string text = std::string(blanks, blanks % 3 ? ' ' : '\t') + std::string(part) + std::string(after);
                std::size_t newline = text.find('\n');
                std::string_view want = std::string_view(text).substr(0, newline == std::string::npos ? newline : newline + 1);
                korvan::cfg::LineFacts facts;
                std::string_view line = korvan::cfg::firstLine(text, facts);
                SCOPED_TRACE(text);
                EXPECT_EQ(line, want);
                EXPECT_EQ(facts.comment, korvan::cfg::isComment(want));
                EXPECT_EQ(facts.closes, korvan::cfg::closesTable(want));
                EXPECT_EQ(facts.start, korvan::cfg::tableStart(want));
                EXPECT_EQ(facts.marks, korvan::cfg::entryMarks(want));
            }
}

// In a refused case the last three fields are fillers that the test does not compare.
struct WwnCase {
    const char *line;
    bool accepted;
    std::array<uint8_t, 8> wwn;
    int64_t instance;
    uint32_t target;
};

class WwnEntries : public ::testing::TestWithParam<WwnCase> {};

TEST_P(WwnEntries, ParseAsTheFileMeansThem) {
    const WwnCase &c = GetParam();
    // The start values -7 and 77 match no expected result, so an output that the parser fails to
    // store shows up.
    int64_t instance = -7;
    uint8_t wwn[8] = {};
    uint32_t target = 77;
    ASSERT_EQ(ParseWWNBinding(c.line, &instance, wwn, &target), c.accepted ? 0 : 1);
    if (!c.accepted)
        return;
    EXPECT_EQ(0, std::memcmp(wwn, c.wwn.data(), 8));
    EXPECT_EQ(instance, c.instance);
    EXPECT_EQ(target, c.target);
}

// The bytes of 20000000c9a1b2c3 in written order, with the first digit pair in element 0.
constexpr std::array<uint8_t, 8> kWwn = {0x20, 0x00, 0x00, 0x00, 0xC9, 0xA1, 0xB2, 0xC3};
constexpr std::array<uint8_t, 8> kNone{};

INSTANTIATE_TEST_SUITE_P(
    Entries, WwnEntries,
    ::testing::Values(WwnCase{"  \"20000000C9A1B2C3:ravn0t5\",\n", true, kWwn, 0, 5},
                      WwnCase{"  \"20000000c9a1b2c3:ravn12t3\",\n", true, kWwn, 12, 3},
                      WwnCase{"\"20000000c9a1b2c3:ravn 7t 254\"", true, kWwn, 7, 254},
                      WwnCase{"\"20000000c9a1b2c3:ravnt3\"", true, kWwn, 0, 3},
                      WwnCase{"\"20000000c9a1b2c3:ravn1t99999999999\"", true, kWwn, 1, 0xFFFFFFFF},
                      WwnCase{"\"20000000c9a1b2c3:ravn1t-1\"", true, kWwn, 1, 0xFFFFFFFF},
                      WwnCase{"\"20000000c9a1b2c3:ravn1t-4294967291\"", true, kWwn, 1, 0xFFFFFFFF},
                      WwnCase{"\"20000000c9a1b2c3:ravn-9223372036854775808t3\"", true, kWwn, INT64_MIN, 3},
                      WwnCase{"\"20000000c9a1b2c3:ravn-99999999999999999999t3\"", true, kWwn, INT64_MIN, 3},
                      WwnCase{"\"20000000c9a1b2c3:ravn99999999999999999999t3\"", true, kWwn, INT64_MAX, 3},
                      WwnCase{"\"0000000c9a1b2c3:ravn0t5\"", false, kNone, 0, 0},
                      WwnCase{"\"020000000c9a1b2c3:ravn0t5\"", false, kNone, 0, 0},
                      WwnCase{"\"g0000000c9a1b2c3:ravn0t5\"", false, kNone, 0, 0},
                      WwnCase{"\"20000000c9a1b2cx:ravn0t5\"", false, kNone, 0, 0},
                      WwnCase{"\"2000 000c9a1b2c3:ravn0t5\"", false, kNone, 0, 0},
                      WwnCase{"\"20000000c9a1b2c3:ravn05\"", false, kNone, 0, 0},
                      WwnCase{"\"20000000c9a1b2c3:ra", false, kNone, 0, 0},
                      WwnCase{"x: \"20000000c9a1b2c3:ravn0t5\"", false, kNone, 0, 0},
                      WwnCase{"20000000c9a1b2c3:ravn0t5", false, kNone, 0, 0},
                      WwnCase{"\"20000000c9a1b2c3ravn0t5\"", false, kNone, 0, 0}));

TEST(WwnEntries, EveryNonHexadecimalPlaceRejects) {
    for (int place = 0; place < 16; ++place) {
        std::string line = "\"20000000c9a1b2c3:ravn0t5\"";
        // Index 0 is the quote, so places 0 to 15 map to indexes 1 to 16 and the colon at 17 stays
        // intact. The line is rebuilt each round to hold a single bad digit.
        line[1 + place] = 'z';
        int64_t instance = 0;
        uint8_t wwn[8];
        uint32_t target = 0;
        EXPECT_EQ(ParseWWNBinding(line.c_str(), &instance, wwn, &target), 1) << line;
    }
}

TEST(DidEntries, ParseSixDigitsIntoA24BitValue) {
    int64_t instance = 0;
    uint32_t did = 0, target = 0;
    ASSERT_EQ(ParseDidBinding("  \"0000ef:ravn1t3\",\n", &instance, &did, &target), 0);
    EXPECT_EQ(did, 0xEFu);
    EXPECT_EQ(instance, 1);
    EXPECT_EQ(target, 3u);
    ASSERT_EQ(ParseDidBinding("\"A1B2c3:ravn0t0\"", &instance, &did, &target), 0);
    EXPECT_EQ(did, 0xA1B2C3u);
    ASSERT_EQ(ParseDidBinding("\"ffffff:ravn0t0\"", &instance, &did, &target), 0);
    EXPECT_EQ(did, 0xFFFFFFu);
    for (const char *bad : {"\"00ef:ravn1t3\"", "\"00000ef:ravn1t3\"", "\"0000eg:ravn1t3\"", "\"0000ef:ravn1\"",
                            "\"20000000c9a1b2c3:ravn0t5\"", ""})
        EXPECT_EQ(ParseDidBinding(bad, &instance, &did, &target), 1) << bad;
}

// A null argument gives the parsers' ordinary refusal value 1, so callers cannot tell it from bad
// syntax. The line tests answer as for a line outside their class.
TEST(Parsers, NullArgumentsReject) {
    int64_t instance = 0;
    uint8_t wwn[8];
    uint32_t target = 0;
    EXPECT_EQ(ParseWWNBinding(nullptr, &instance, wwn, &target), 1);
    EXPECT_EQ(ParseWWNBinding("\"20000000c9a1b2c3:ravn0t5\"", nullptr, wwn, &target), 1);
    EXPECT_EQ(ParseDidBinding("\"0000ef:ravn1t3\"", &instance, nullptr, &target), 1);
    EXPECT_FALSE(IsCommentLine(nullptr));
    EXPECT_EQ(IsBindingStatement(nullptr), 0u);
}

// For c9 the result is 12 * 16 + 9 = 201; with the halves swapped it would be 0x9C.
TEST(ByteValue, FirstDigitIsTheHighHalf) {
    EXPECT_EQ(byteValue("c9"), 0xC9);
    EXPECT_EQ(byteValue("A1"), 0xA1);
    EXPECT_EQ(byteValue("0f"), 0x0F);
}

TEST(WwnCmp, ZeroOnlyWhenAllEightBytesAgree) {
    uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(wwnCmp(a, b), 0);
    // The difference sits in the last byte, so a comparison that stopped early would still return
    // 0. The first array is the smaller one, yet the result is 1, so the value carries no order as
    // memcmp's sign does.
    b[7] = 9;
    EXPECT_EQ(wwnCmp(a, b), 1);
}

// The DID form of the empty table has a second blank before the equals sign, which brings it to 33
// characters, the same as the WWNN and WWPN forms. The opening tags end without a newline because
// the first entry follows on the same line, whereas the closing text brings its own.
TEST(ConstantTexts, AreWrittenByteForByte) {
    EXPECT_STREQ(pTagWWNN, "char *ravn_fcp_bind_WWNN[]=");
    EXPECT_STREQ(pTagWWPN, "char *ravn_fcp_bind_WWPN[]=");
    EXPECT_STREQ(pTagDID, "char *ravn_fcp_bind_DID[]=");
    EXPECT_STREQ(pNoTagWWNN, "char *ravn_fcp_bind_WWNN[] = {0};");
    EXPECT_STREQ(pNoTagWWPN, "char *ravn_fcp_bind_WWPN[] = {0};");
    EXPECT_STREQ(pNoTagDID, "char *ravn_fcp_bind_DID[]  = {0};");
    EXPECT_EQ(std::string(pPBNull), std::string(28, ' ') + "0};\n");
    EXPECT_EQ(std::strlen(pNoTagDID), 33u);
    EXPECT_EQ(std::strlen(pTagDID), 26u);
}

// The tests work on the global adapters table, so slot 3 is saved before each test and put back
// afterwards; otherwise the altered instance would leak into later tests.
class FormatBinding : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = adapters[3];
        // 0x1202 & 0xFF is 2, which is why the expected lines say ravn2.
        adapters[3].driverInstance = 0x1202; // only the low 8 bits count
    }
    void TearDown() override { adapters[3] = saved_; }
    // All three identifiers are filled with different values, so the output reveals which one the
    // type selected. Returning the local array is sound because it is copied into the string
    // first.
    std::string format(HBA_BIND_TYPE type, int first) {
        HBA_FCPBINDINGENTRY2 e{};
        e.type = type;
        e.ScsiId.ScsiTargetNumber = 7;
        std::memcpy(e.FcpId.PortWWN.wwn, kWwn.data(), 8);
        e.FcpId.NodeWWN.wwn[7] = 0x01;
        e.FcpId.FcId = 0xEF;
        char out[KORVAN_BINDING_LINE_SIZE];
        formatBinding(3, &e, out, sizeof out, first);
        return out;
    }
    AdapterInfo saved_{};
};

// A nonzero first argument opens the brace after the tag; otherwise 29 blanks are written. The 27
// characters of the WWPN tag plus the blank and brace also make 29, so the quotes line up. A LUID
// type is written in the D_ID form.
TEST_F(FormatBinding, WritesEachFormWithTheAdaptersInstance) {
    EXPECT_EQ(format(HBA_BIND_TO_WWPN, 1), " {\"20000000c9a1b2c3:ravn2t7\",\n");
    EXPECT_EQ(format(HBA_BIND_TO_WWNN, 0), std::string(29, ' ') + "\"0000000000000001:ravn2t7\",\n");
    EXPECT_EQ(format(HBA_BIND_TO_D_ID, 0), std::string(29, ' ') + "\"0000ef:ravn2t7\",\n");
    EXPECT_EQ(format(HBA_BIND_TO_LUID, 1), " {\"0000ef:ravn2t7\",\n");
}

// A line of exactly the buffer's room (its text and the NUL) is written
// whole; one byte less room and the buffer stays empty. Nothing is written
// past the size given.
TEST_F(FormatBinding, ALineOfExactlyTheBuffersSizeFitsAndNoByteMore) {
    HBA_FCPBINDINGENTRY2 e{};
    e.type = HBA_BIND_TO_WWPN;
    e.ScsiId.ScsiTargetNumber = 7;
    // This line holds another WWN than e does, but the length is the same because a WWN takes 16
    // digits whatever its value. It is 29 + 28 = 57 characters, so the sizes tried are 58 and 57.
    const std::string line = format(HBA_BIND_TO_WWPN, 0);
    for (std::size_t size : {line.size() + 1, line.size()}) {
        // The eight extra characters lie beyond the size passed on, and any change to them reveals
        // a write past the end.
        std::string buffer(size + 8, '#');
        formatBinding(3, &e, buffer.data(), size, 0);
        bool fits = size > line.size();
        EXPECT_EQ(std::string(buffer.c_str()), fits ? std::string(29, ' ') + "\"0000000000000000:ravn2t7\",\n" : "")
            << size;
        EXPECT_EQ(buffer.substr(size), std::string(8, '#')) << size;
    }
}

TEST_F(FormatBinding, ATooSmallBufferStaysEmpty) {
    HBA_FCPBINDINGENTRY2 e{};
    e.type = HBA_BIND_TO_WWPN;
    // The old text makes the check meaningful: an empty result proves that a terminator was
    // stored, not that the buffer was merely skipped.
    char out[16] = "unchanged";
    formatBinding(3, &e, out, sizeof out, 0);
    EXPECT_STREQ(out, "");
}

} // namespace

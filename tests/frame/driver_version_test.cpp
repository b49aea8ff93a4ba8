/*
 * Checks helpers that need no loaded library: splitting a driver version text into three numbers,
 * reversing the bytes of each word, and printing a hex dump. The version tests write their text
 * straight into the shared adapters table, at entries 7 and 8, and getDrvVer reads it back from
 * there by index.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "korvan/frame.h"

namespace {

struct VersionCase {
    const char *text;
    uint32_t major, minor, sub;
};

class DriverVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(DriverVersion, ParsesLeadingNumbersOfEachPart) {
    const VersionCase &c = GetParam();
    // Clearing the field and copying one byte less than it holds keeps the text terminated.
    std::memset(adapters[7].driverVersion, 0, sizeof adapters[7].driverVersion);
    std::strncpy(adapters[7].driverVersion, c.text, sizeof adapters[7].driverVersion - 1);
    // Starting at 99 shows that a missing part is set to 0 and not just left alone.
    uint32_t major = 99, minor = 99, sub = 99;
    getDrvVer(7, &major, &minor, &sub);
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(minor, c.minor);
    EXPECT_EQ(sub, c.sub);
}

// In " 9.1k.3" the leading space is skipped and the k ends the second number, giving 9, 1, 3. An
// empty part counts as 0, and a fourth part is dropped.
INSTANTIATE_TEST_SUITE_P(Texts, DriverVersion,
                         ::testing::Values(VersionCase{"8.0.16", 8, 0, 16}, VersionCase{"7.1", 7, 1, 0},
                                           VersionCase{"8", 8, 0, 0}, VersionCase{"", 0, 0, 0},
                                           VersionCase{"8.2.0.30", 8, 2, 0}, VersionCase{" 9.1k.3", 9, 1, 3},
                                           VersionCase{"beta", 0, 0, 0}, VersionCase{"7..5", 7, 0, 5}));

TEST(DriverVersion, UnterminatedTextStaysInItsField) {
    // With no terminator and no dot in the field, a parser that ran past its end could pick up a
    // minor number from whatever follows.
    std::memset(adapters[8].driverVersion, '7', sizeof adapters[8].driverVersion);
    uint32_t major = 0, minor = 0, sub = 0;
    getDrvVer(8, &major, &minor, &sub);
    EXPECT_EQ(minor, 0u);
    std::memset(adapters[8].driverVersion, 0, sizeof adapters[8].driverVersion);
}

TEST(DriverVersion, IndexBeyondTheTableGivesZeros) {
    uint32_t major = 5, minor = 5, sub = 5;
    // The first index past the table.
    getDrvVer(KORVAN_MAX_ADAPTERS, &major, &minor, &sub);
    EXPECT_EQ(major + minor + sub, 0u);
}

TEST(SwapBytes, ReversesEachWord) {
    const uint8_t source[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    uint8_t out[8] = {};
    SwapBytes(source, out, 8);
    const uint8_t expected[8] = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55};
    EXPECT_EQ(0, std::memcmp(out, expected, 8));
}

TEST(HexBufDump, PrintsTwentyBytesALineAndAFinalNewline) {
    // 40 bytes make exactly two lines. Each byte prints as two digits and a space, the last of a
    // line included.
    uint8_t bytes[40] = {};
    testing::internal::CaptureStdout();
    hexBufDump(bytes, sizeof bytes, "title");
    std::string out = testing::internal::GetCapturedStdout();
    std::string line(20 * 3, ' ');
    for (int i = 0; i < 20; ++i)
        line.replace(i * 3, 3, "00 ");
    EXPECT_EQ(out, "title:\n" + line + "\n" + line + "\n\n");
}

} // namespace

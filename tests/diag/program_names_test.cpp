// Type names and version texts of program identifiers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "korvan/firmware.h"

namespace korvan::test {
namespace {

// Decodes program identifiers into a type name and a version text, each written into a caller's
// buffer, and compares both with a table; the buffers are larger than the texts may need, so a
// write past the promised room shows.
struct NameCase {
    ProgramId program;
    const char *type;
    const char *version;
};

class ProgramTexts : public ::testing::TestWithParam<NameCase> {};

TEST_P(ProgramTexts, TypeNameAndVersion) {
    const auto &c = GetParam();
    // The 8 spare bytes keep the check just past the text's room inside the array.
    std::array<char, KORVAN_TYPE_STRING_SIZE + 8> type;
    std::array<char, KORVAN_VERSION_STRING_SIZE + 8> version;
    type.fill('#');
    version.fill('#');
    EXPECT_EQ(GetProgramTypeString(c.program, type.data()), 0u);
    EXPECT_EQ(GetVersionString(c.program, version.data()), 0u);
    EXPECT_STREQ(type.data(), c.type);
    EXPECT_STREQ(version.data(), c.version);
    EXPECT_EQ(type[KORVAN_TYPE_STRING_SIZE], '#') << "wrote past the type text's room";
    EXPECT_EQ(version[KORVAN_VERSION_STRING_SIZE], '#') << "wrote past the version text's room";
}

// The low 16 bits give the version: a nibble each for major and minor, two bits of sub-version,
// two bits of kind (n, a, b, x) and a nibble of number. 0x1214 is 1, 2, 0, a, 4, so 1.20a4; in
// 0x12C0 the byte 0xC0 gives sub-version 3 and kind n, so 1.23n0. Among ids with top byte 3, the
// second byte's low nibble chooses the name: 1 boot BIOS, 2 fcode, 3 universal.
INSTANTIATE_TEST_SUITE_P(
    ProgramNames, ProgramTexts,
    ::testing::Values(NameCase{0x02011214u, "Functional Firmware", "1.20a4"},
                      NameCase{0x02011230u, "Functional Firmware", "1.20"},   // kind x, number 0: no suffix
                      NameCase{0x02011231u, "Functional Firmware", "1.20x1"},
                      NameCase{0x02011200u, "Functional Firmware", "1.20n0"}, // kind n keeps its 0
                      NameCase{0x02011225u, "Functional Firmware", "1.20b5"},
                      NameCase{0x020112C0u, "Functional Firmware", "1.23n0"}, // sub-version 3
                      NameCase{0x0201FFFFu, "Functional Firmware", "15.153x15"}, // the longest text
                      NameCase{0x00010000u, "Test Program", "0.00n0"},
                      NameCase{0x01010000u, "Utility Program", "0.00n0"},
                      NameCase{0x03120000u, "Fcode Firmware", "0.00n0"},
                      NameCase{0x03130000u, "Universal Firmware", "0.00n0"},
                      NameCase{0x03220000u, "Fcode Firmware", "0.00n0"},
                      NameCase{0x03010000u, "Boot Bios Firmware", "0.00n0"},
                      NameCase{0x04000000u, "Configuration Data", "0.00n0"},
                      NameCase{0x05000000u, "Sequencer Code", "0.00n0"},
                      NameCase{0x06000000u, "HLI-1 Overlay", "0.00n0"},
                      NameCase{0x07000000u, "HLI-2 Overlay", "0.00n0"},
                      NameCase{0x08000000u, "Gasket", "0.00n0"},
                      NameCase{0x09000000u, "Hardware Image", "0.00n0"},
                      NameCase{0x0A000000u, "Unknown Program Type", "0.00n0"},
                      NameCase{0xFF000000u, "Unknown Program Type", "0.00n0"},
                      NameCase{0x00000000u, "Unused Space", "0.00n0"},
                      NameCase{0xFFFFFFFFu, "Unused Space", "15.153x15"}));

TEST(ProgramNames, NullTextIsIgnored) {
    // A null buffer still returns 0, so the status does not tell whether a text was written.
    EXPECT_EQ(GetProgramTypeString(0x02011214u, nullptr), 0u);
    EXPECT_EQ(GetVersionString(0x02011214u, nullptr), 0u);
}

} // namespace
} // namespace korvan::test

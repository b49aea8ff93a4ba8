// The texts management tools show for a program identifier: its type name
// and its version.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "korvan/firmware.h"

namespace {

// Indexed by the program type, so the order of the names matters: type 0 is the first entry and
// type 9 the last.
constexpr std::array<const char *, 10> kTypeNames = {
    "Test Program",   "Utility Program", "Functional Firmware", "Boot Bios Firmware", "Configuration Data",
    "Sequencer Code", "HLI-1 Overlay",   "HLI-2 Overlay",       "Gasket",             "Hardware Image",
};
constexpr char kUnused[] = "Unused Space";
constexpr char kUnknownType[] = "Unknown Program Type";
constexpr char kFcode[] = "Fcode Firmware";
constexpr char kUniversal[] = "Universal Firmware";
constexpr uint32_t kFcodeNibble = 2;
constexpr uint32_t kUniversalNibble = 3;

// Letters of the release kinds; kind 3 with release number 0 has no suffix.
constexpr std::array<char, 4> kReleaseLetters = {'n', 'a', 'b', 'x'};
constexpr uint32_t kFinalRelease = 3;

const char *typeName(ProgramId program) {
    // These two identifiers mark empty space and are tested before their type bits could be taken
    // for a real type.
    if (program == KORVAN_PROGRAM_NONE || program == KORVAN_PROGRAM_ERASED)
        return kUnused;
    uint32_t type = KORVAN_PROGRAM_TYPE(program);
    if (type >= kTypeNames.size())
        return kUnknownType;
    if (type == KORVAN_TYPE_BOOT_BIOS) {
        // The low four bits of the program ID tell the boot firmware variants apart; values other
        // than 2 and 3 fall through to the general name in the table.
        uint32_t nibble = KORVAN_PROGRAM_ID(program) & 0xFu;
        if (nibble == kFcodeNibble)
            return kFcode;
        if (nibble == kUniversalNibble)
            return kUniversal;
    }
    return kTypeNames[type];
}

// This is the longest of the names, 21 bytes with its terminator, so the check covers every text
// that strcpy can write. A longer new name would have to be checked instead.
static_assert(sizeof kUnknownType <= KORVAN_TYPE_STRING_SIZE);

} // namespace

extern "C" {

uint32_t GetProgramTypeString(ProgramId program, char *out) {
    if (out)
        std::strcpy(out, typeName(program));
    return 0;
}

uint32_t GetVersionString(ProgramId program, char *out) {
    if (!out)
        return 0;
    std::array<char, 32> text{};
    // Major 1, minor 2 and sub 3 give "1.23". Three ten-digit numbers and the dot would still take
    // only 31 characters, so n remains a valid offset for the suffix.
    int n = std::snprintf(text.data(), text.size(), "%u.%u%u", KORVAN_PROGRAM_MAJOR(program),
                          KORVAN_PROGRAM_MINOR(program), KORVAN_PROGRAM_SUB(program));
    uint32_t kind = KORVAN_PROGRAM_RELEASE_KIND(program);
    uint32_t number = KORVAN_PROGRAM_RELEASE_NUMBER(program);
    // Kind 1 with number 4 appends "a4", kind 3 with number 2 appends "x2". The kind indexes the
    // letters directly and must stay within 0 to 3.
    if (kind != kFinalRelease || number != 0)
        std::snprintf(text.data() + n, text.size() - n, "%c%u", kReleaseLetters[kind], number);
    // Cuts a long text so that the terminator still fits the caller's buffer.
    std::size_t length = std::min<std::size_t>(std::strlen(text.data()), KORVAN_VERSION_STRING_SIZE - 1);
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
    return 0;
}

} // extern "C"

/*
 * Fetches the library's texts for a program identifier through fixed buffers, and keeps
 * identifiers that name no program away from the lookups that need one.
 */
#include "print/program_fields.h"

#include <array>
#include <bit>

#include "korvan/firmware.h"
#include "program_text.h"

namespace krvadm {

// The text for people is fetched for every identifier, but the JSON word only after namesProgram
// has accepted it.
Term programTypeName(uint32_t programId) {
    std::array<char, KORVAN_TYPE_STRING_SIZE> text{};
    GetProgramTypeString(programId, text.data());
    if (!namesProgram(programId))
        return Term{text.data(), ""}; // no program, so no type
    return Term{text.data(), korvan::imagebuild::programTypeToken(KORVAN_PROGRAM_TYPE(programId))};
}

bool namesProgram(uint32_t programId) {
    return programId != KORVAN_PROGRAM_NONE && programId != KORVAN_PROGRAM_ERASED;
}

Value programVersion(uint32_t programId) {
    if (!namesProgram(programId))
        return {};
    std::array<char, KORVAN_VERSION_STRING_SIZE> text{};
    GetVersionString(programId, text.data());
    return std::string(text.data());
}

// Sets a global of the library, so call it before image words are read.
void useHostByteOrder() { gHostEndian = std::endian::native == std::endian::little ? 1 : 0; }

} // namespace krvadm

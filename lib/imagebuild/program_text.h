// Program identifiers written by people: type names ("functional_firmware"),
// version texts ("2.10a4") and numbers ("0x41").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvan::imagebuild {

// A program identifier from its parts; `version` holds bits 15-0.
constexpr uint32_t makeProgramId(uint32_t type, uint32_t id, uint32_t version) {
    return (type & 0xFFu) << 24 | (id & 0xFFu) << 16 | (version & 0xFFFFu);
}

// "M.mS" with an optional suffix n<k>, a<k>, b<k> or x<k>: major and minor
// 0-15, sub-version 0-3 (the last digit after the dot), release 0-15; no
// suffix is release kind x with number 0. Gives bits 15-0, or nothing.
std::optional<uint32_t> parseVersion(std::string_view text);

// A program type by name (see typeNames), by the name programTypeToken
// gives a type without one ("type_12"), or by number 0-255.
std::optional<uint32_t> parseProgramType(std::string_view text);
// The name of a program type 0-255, as parseProgramType takes it back:
// "boot_bios", or "type_12" for a type without a name.
std::string programTypeToken(uint32_t type);

// Decimal or 0x-prefixed hexadecimal, at most `max`.
std::optional<uint32_t> parseNumber(std::string_view text, uint32_t max = UINT32_MAX);

// The accepted type names by type number: "test", "utility", ...
std::span<const char *const> programTypeNames();
// The same joined for messages: "test, utility, ...".
std::string typeNames();

} // namespace korvan::imagebuild

namespace korvan::imagebuild {

// The text of bits 15-0 of a program identifier, as parseVersion reads it:
// "2.10a4", or with `upperCase` "2.10A4".
std::string formatVersion(uint32_t version, bool upperCase = false);

} // namespace korvan::imagebuild

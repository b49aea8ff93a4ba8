#include "program_text.h"

#include <array>
#include <charconv>

namespace korvan::imagebuild {

namespace {

constexpr std::array<const char *, 10> kTypeNames = {
    "test",         "utility",      "functional_firmware", "boot_bios", "configuration_data",
    "sequencer",    "hli1_overlay", "hli2_overlay",        "gasket",    "hardware_image",
};
constexpr std::string_view kUnnamedType = "type_"; // and the number of a type without a name
constexpr std::string_view kReleaseLetters = "nabx";
constexpr uint32_t kFinalRelease = 3;

// A decimal number at the front of `text`, consumed.
std::optional<uint32_t> leadingNumber(std::string_view &text, uint32_t max) {
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || value > max)
        return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

} // namespace

std::optional<uint32_t> parseNumber(std::string_view text, uint32_t max) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > max)
        return std::nullopt;
    return value;
}

std::optional<uint32_t> parseVersion(std::string_view text) {
    auto major = leadingNumber(text, 15);
    if (!major || text.empty() || text.front() != '.')
        return std::nullopt;
    text.remove_prefix(1);
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    if (digits < 2)
        return std::nullopt;
    std::string_view minorText = text.substr(0, digits - 1);
    auto minor = leadingNumber(minorText, 15);
    uint32_t sub = static_cast<uint32_t>(text[digits - 1] - '0');
    if (!minor || !minorText.empty() || sub > 3)
        return std::nullopt;
    text.remove_prefix(digits);
    uint32_t kind = kFinalRelease, number = 0;
    if (!text.empty()) {
        std::size_t letter = kReleaseLetters.find(static_cast<char>(text.front() | 0x20));
        if (letter == std::string_view::npos)
            return std::nullopt;
        text.remove_prefix(1);
        auto release = leadingNumber(text, 15);
        if (!release || !text.empty())
            return std::nullopt;
        kind = static_cast<uint32_t>(letter);
        number = *release;
    }
    return *major << 12 | *minor << 8 | sub << 6 | kind << 4 | number;
}

std::optional<uint32_t> parseProgramType(std::string_view text) {
    for (std::size_t i = 0; i < kTypeNames.size(); ++i)
        if (text == std::string_view(kTypeNames[i]))
            return static_cast<uint32_t>(i);
    if (text.starts_with(kUnnamedType)) {
        text.remove_prefix(kUnnamedType.size());
        auto type = text.empty() || text.front() == '0' ? std::nullopt : parseNumber(text, 0xFF);
        return type && *type >= kTypeNames.size() ? type : std::nullopt;
    }
    return parseNumber(text, 0xFF);
}

std::string programTypeToken(uint32_t type) {
    return type < kTypeNames.size() ? kTypeNames[type] : std::string(kUnnamedType) + std::to_string(type);
}

std::string typeNames() {
    std::string names;
    for (std::string_view name : kTypeNames)
        names.append(names.empty() ? "" : ", ").append(name);
    return names;
}

std::span<const char *const> programTypeNames() { return kTypeNames; }

} // namespace korvan::imagebuild

namespace korvan::imagebuild {

std::string formatVersion(uint32_t version, bool upperCase) {
    uint32_t kind = version >> 4 & 3, number = version & 0xF;
    std::string text = std::to_string(version >> 12 & 0xF) + "." + std::to_string(version >> 8 & 0xF) +
                       std::to_string(version >> 6 & 3);
    if (kind != kFinalRelease || number != 0) {
        char letter = kReleaseLetters[kind];
        text += static_cast<char>(upperCase ? letter - ('a' - 'A') : letter);
        text += std::to_string(number);
    }
    return text;
}

} // namespace korvan::imagebuild

// One shown value. Handlers say what a value is; the printers say how it
// looks, so a human table and --json can never disagree on what is shown.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace krvadm {

struct Wwn {
    std::array<uint8_t, 8> bytes{};
};
// A number best read in hexadecimal by people; JSON keeps it a number.
struct Hex {
    uint64_t value = 0;
    int digits = 8;
};
struct Bytes {
    std::vector<uint8_t> data;
};
// 32-bit words of a hexadecimal listing; JSON keeps them numbers.
struct Words {
    std::vector<uint32_t> values;
};

using Value = std::variant<std::monostate, std::string, int64_t, uint64_t, double, bool, Wwn, Hex, Bytes, Words,
                           std::vector<std::string>>;

std::string textOf(const Value &value);
nlohmann::ordered_json jsonOf(const Value &value);

Wwn wwnOf(const uint8_t (&bytes)[8]);

} // namespace krvadm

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
// Bytes shown two hexadecimal digits each, `separator` apart for people
// ("00:e0:8b" for an address); JSON has the digits alone ("00e08b").
struct Bytes {
    std::vector<uint8_t> data;
    const char *separator = " ";
};
// Numbers of a hexadecimal listing, `digits` wide for people ("0003fffc");
// JSON keeps them numbers.
struct Words {
    std::vector<uint32_t> values;
    int digits = 8;
};
// One of a fixed set of words ("not ready", "HLI-1 overlay"): people read
// the text, JSON has a snake_case token ("not_ready", "hli1_overlay"), made
// of the text's own words unless one is given.
struct Term {
    std::string text;
    std::string token;
};
Term term(std::string text, std::string token = {});
// A 64-bit identifier (an FCP LUN): 0x and 16 hexadecimal digits for
// people; JSON has the 16 digits as a string, since JSON readers (jq,
// JavaScript) keep only 53 bits of a number.
struct Id64 {
    uint64_t value = 0;
};
// Plain numbers listed for people ("2, 3"); JSON has an array of numbers.
using Numbers = std::vector<uint64_t>;
// Counts that changed, by name: "Link failures +1, Invalid CRCs +2" for
// people, {"link_failure_count": 1, "invalid_crc_count": 2} in JSON.
struct Change {
    std::string key;
    std::string label;
    int64_t by = 0;
};
using Changes = std::vector<Change>;

using Value = std::variant<std::monostate, std::string, int64_t, uint64_t, double, bool, Wwn, Hex, Bytes, Words,
                           Term, Numbers, std::vector<std::string>, Id64, Changes>;

// What people read; "-" for a value that is missing.
std::string textOf(const Value &value);
// The JSON of a value; null for one that is missing (an empty text too).
nlohmann::ordered_json jsonOf(const Value &value);

Wwn wwnOf(const uint8_t (&bytes)[8]);

} // namespace krvadm

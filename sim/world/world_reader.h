// A cursor over one JSON object of a world description that knows its path,
// so every refusal names the field: "world.json: adapters[1].ports[0].port_wwn:
// expected a WWN such as 20:00:00:11:22:33:44:55".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "world/model.h"

namespace pqdsim {

struct WorldError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class WorldReader {
  public:
    WorldReader(const nlohmann::json &node, std::string path) : node_(node), path_(std::move(path)) {}

    bool has(const char *key) const { return node_.contains(key); }
    const std::string &path() const { return path_; }
    [[noreturn]] void fail(const char *key, const std::string &what) const;

    // Each reads the key when present and leaves `out` as it is otherwise;
    // `required` keys must be present.
    void text(const char *key, std::string &out, std::size_t maxLength, bool required = false) const;
    // A text that may be absent: `out` holds nothing then.
    void text(const char *key, std::optional<std::string> &out, std::size_t maxLength) const;
    void i64(const char *key, int64_t &out) const;
    void u32(const char *key, uint32_t &out, uint32_t max = UINT32_MAX, bool required = false) const;
    void u64(const char *key, uint64_t &out, bool required = false) const;
    void i32(const char *key, int32_t &out, int32_t min, int32_t max) const;
    void u16(const char *key, uint16_t &out) const;
    void wwn(const char *key, Wwn &out, bool required = false) const;
    void boolean(const char *key, bool &out) const;
    // A name from `names` or its number; `names` maps texts to values.
    void choice(const char *key, uint32_t &out, const std::vector<std::pair<const char *, uint32_t>> &names,
                bool required = false) const;
    // A list of names from `names` whose values are joined, or a number.
    void flags(const char *key, uint32_t &out, const std::vector<std::pair<const char *, uint32_t>> &names) const;
    void fc4Types(const char *key, Fc4Types &out) const;
    // A list of at most `maxCount` unsigned numbers, each at most `max`.
    void numbers(const char *key, std::vector<uint64_t> &out, std::size_t maxCount, uint64_t max) const;
    // Bytes written as two hexadecimal digits each, colon-separated or not:
    // exactly out.size() of them.
    void hexBytes(const char *key, std::span<uint8_t> out) const;
    // Calls `each` for every element of the array under `key`.
    void list(const char *key, const std::function<void(const WorldReader &)> &each, bool required = false) const;
    // Calls `body` with the object under `key`, when present.
    void object(const char *key, const std::function<void(const WorldReader &)> &body) const;

  private:
    const nlohmann::json *find(const char *key, bool required) const;
    const nlohmann::json &node_;
    std::string path_;
};

// Calls `each` with the reader of every port object of the adapter object
// `r` and the port the world made of it; and of every discovered port, with
// the port that discovered it.
void eachPort(const WorldReader &r, Adapter &a, const std::function<void(const WorldReader &, Port &)> &each);
void eachDiscovered(const WorldReader &r, Adapter &a,
                    const std::function<void(const WorldReader &, Port &, RemotePort &)> &each);

// Unsigned numbers may be written as JSON numbers or as "0x..." texts.
uint64_t parseNumber(const nlohmann::json &value, bool &ok);
bool parseWwn(const std::string &text, Wwn &out);
bool parseHexBytes(const std::string &text, std::span<uint8_t> out);

} // namespace pqdsim

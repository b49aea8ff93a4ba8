/*
 * Reads typed fields out of a JSON tree and turns a bad value into a WorldError that carries the
 * field's path. The typed readers get their value through find, check its kind and range, and
 * assign the caller's variable last, so an absent optional key or a refusal leaves it as it was.
 * list and object hand child readers with a longer path to a callback, which is how nested
 * descriptions are walked. A reader holds a reference to its node, so the JSON must outlive it.
 */
#include "world/world_reader.h"

#include <algorithm>

namespace pqdsim {

using nlohmann::json;

uint64_t parseNumber(const json &value, bool &ok) {
    ok = true;
    // The JSON library calls an unsigned number an integer too, so this test comes first; values
    // above INT64_MAX would not fit the signed branch below.
    if (value.is_number_unsigned())
        return value.get<uint64_t>();
    if (value.is_number_integer()) {
        auto v = value.get<int64_t>();
        ok = v >= 0;
        return static_cast<uint64_t>(v);
    }
    if (value.is_string()) {
        const std::string &s = value.get_ref<const std::string &>();
        if (s.empty()) {
            ok = false;
            return 0;
        }
        std::size_t used = 0;
        try {
            // Base 0 lets the prefix choose: "0x10" gives 16, "010" gives 8 and "10" gives 10.
            // Text that holds no number or one beyond 64 bits throws, and the catch turns that
            // into ok = false.
            uint64_t v = std::stoull(s, &used, 0);
            // stoull stops quietly at the first character it can't use, so "12ab" leaves used at 2
            // of 4 and is refused. It would also take "-1" and wrap it to a huge value, hence the
            // look at the first character.
            ok = used == s.size() && s[0] != '-' && s[0] != '+';
            return v;
        } catch (const std::exception &) {
            ok = false;
            return 0;
        }
    }
    ok = false;
    return 0;
}

// Fills out completely or leaves it alone: the digits go into a scratch buffer that is copied only
// once the whole text has matched.
bool parseHexBytes(const std::string &text, std::span<uint8_t> out) {
    // Bytes of two hexadecimal digits, colon-separated or not.
    std::vector<uint8_t> bytes(out.size());
    std::size_t pos = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A colon is skipped only between bytes, and each one is optional, so "00:e0" and "00e0"
        // read the same while a leading colon fails as a bad digit.
        if (i > 0 && pos < text.size() && text[pos] == ':')
            ++pos;
        if (pos + 2 > text.size())
            return false;
        unsigned byte = 0;
        for (int d = 0; d < 2; ++d) {
            char c = text[pos++];
            int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (v < 0)
                return false;
            // The first digit is the high one: "e0" gives 14 * 16 + 0 = 224.
            byte = byte * 16 + static_cast<unsigned>(v);
        }
        bytes[i] = static_cast<uint8_t>(byte);
    }
    // Text left over means too many bytes or a trailing colon. For two bytes, "00:e0:8b" stops at
    // position 5 of 8 and is refused.
    if (pos != text.size())
        return false;
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return true;
}

bool parseWwn(const std::string &text, Wwn &out) { return parseHexBytes(text, out); }

// Joins path and key with a dot, so path "adapters[1]" and key "wwn" give "adapters[1].wwn: ...".
// A null key blames the node itself.
void WorldReader::fail(const char *key, const std::string &what) const {
    std::string where = path_;
    if (key)
        where += (where.empty() ? "" : ".") + std::string(key);
    throw WorldError(where + ": " + what);
}

// Returns a pointer into the tree, or null for an absent optional key. A key that holds JSON null
// counts as present, so the typed readers refuse it instead of skipping it.
const json *WorldReader::find(const char *key, bool required) const {
    if (!node_.is_object())
        fail(nullptr, "expected an object");
    auto it = node_.find(key);
    if (it == node_.end()) {
        if (required)
            fail(key, "missing");
        return nullptr;
    }
    return &*it;
}

void WorldReader::text(const char *key, std::string &out, std::size_t maxLength, bool required) const {
    const json *v = find(key, required);
    if (!v)
        return;
    if (!v->is_string())
        fail(key, "expected a text");
    const auto &s = v->get_ref<const std::string &>();
    // The length is counted in bytes, not letters, and exactly maxLength is still accepted.
    if (s.size() > maxLength)
        fail(key, "longer than " + std::to_string(maxLength) + " characters");
    // JSON can carry a NUL as an escape, and code that takes the text as a C string would see it
    // end there.
    if (s.find('\0') != std::string::npos)
        fail(key, "contains a NUL character");
    out = s;
}

void WorldReader::text(const char *key, std::optional<std::string> &out, std::size_t maxLength) const {
    if (!has(key))
        return;
    std::string value;
    text(key, value, maxLength, true);
    out = std::move(value);
}

void WorldReader::i64(const char *key, int64_t &out) const {
    const json *v = find(key, false);
    if (!v)
        return;
    // Both signed and unsigned storage count as integers here, so an unsigned value above
    // INT64_MAX is refused before get would wrap it to a negative one. A fraction such as 1.0 is
    // no integer and is refused too.
    if (!v->is_number_integer() || (v->is_number_unsigned() && v->get<uint64_t>() > INT64_MAX))
        fail(key, "expected a whole number");
    out = v->get<int64_t>();
}

void WorldReader::u64(const char *key, uint64_t &out, bool required) const {
    const json *v = find(key, required);
    if (!v)
        return;
    bool ok = false;
    uint64_t n = parseNumber(*v, ok);
    if (!ok)
        fail(key, "expected an unsigned number");
    out = n;
}

void WorldReader::u32(const char *key, uint32_t &out, uint32_t max, bool required) const {
    // Starting from out keeps its value when the key is absent. That value then passes through the
    // same limit, so a default above max is refused as well.
    uint64_t n = out;
    u64(key, n, required);
    if (n > max)
        fail(key, "above " + std::to_string(max));
    out = static_cast<uint32_t>(n);
}

// Both limits are inclusive. Only a JSON number will do, as this doesn't go through parseNumber
// and so takes no "0x..." text.
void WorldReader::i32(const char *key, int32_t &out, int32_t min, int32_t max) const {
    const json *v = find(key, false);
    if (!v)
        return;
    if (!v->is_number_integer())
        fail(key, "expected a whole number");
    auto n = v->get<int64_t>();
    if (n < min || n > max)
        fail(key, "out of range " + std::to_string(min) + ".." + std::to_string(max));
    out = static_cast<int32_t>(n);
}

void WorldReader::u16(const char *key, uint16_t &out) const {
    uint32_t value = out;
    u32(key, value, UINT16_MAX);
    out = static_cast<uint16_t>(value);
}

void WorldReader::wwn(const char *key, Wwn &out, bool required) const {
    const json *v = find(key, required);
    if (!v)
        return;
    if (!v->is_string() || !parseWwn(v->get<std::string>(), out))
        fail(key, "expected a WWN such as 20:00:00:11:22:33:44:55");
}

void WorldReader::boolean(const char *key, bool &out) const {
    const json *v = find(key, false);
    if (!v)
        return;
    if (!v->is_boolean())
        fail(key, "expected true or false");
    out = v->get<bool>();
}

// Tries the names first, then a plain number, which needs to fit 32 bits but need not be among the
// names.
void WorldReader::choice(const char *key, uint32_t &out, const std::vector<std::pair<const char *, uint32_t>> &names,
                         bool required) const {
    const json *v = find(key, required);
    if (!v)
        return;
    if (v->is_string()) {
        for (const auto &[name, value] : names) {
            if (v->get_ref<const std::string &>() == name) {
                out = value;
                return;
            }
        }
    }
    bool ok = false;
    uint64_t n = parseNumber(*v, ok);
    // Text that matched no name is refused even when it looks like a number, so "2" fails where 2
    // is accepted.
    if (ok && n <= UINT32_MAX && !v->is_string()) {
        out = static_cast<uint32_t>(n);
        return;
    }
    std::string known;
    for (const auto &entry : names)
        known += (known.empty() ? "" : ", ") + std::string(entry.first);
    fail(key, "expected one of " + known + " or a number");
}

// A value that isn't a list goes to choice whole. In a list, names worth 1 and 4 give 5, repeats
// change nothing, and an empty list clears out to 0.
void WorldReader::flags(const char *key, uint32_t &out,
                        const std::vector<std::pair<const char *, uint32_t>> &names) const {
    const json *v = find(key, false);
    if (!v)
        return;
    if (!v->is_array()) {
        choice(key, out, names);
        return;
    }
    uint32_t bits = 0;
    for (std::size_t i = 0; i < v->size(); ++i) {
        // Wraps the element in an object under the same key so that choice can look it up and a
        // refusal names that key. The object has to live as long as the reader made from it.
        json one = {{key, (*v)[i]}};
        uint32_t value = 0;
        WorldReader(one, path_).choice(key, value, names);
        bits |= value;
    }
    out = bits;
}

void WorldReader::fc4Types(const char *key, Fc4Types &out) const {
    // A list of FC-4 type codes (8 for FCP), each setting its bit.
    const json *v = find(key, false);
    if (!v)
        return;
    if (!v->is_array())
        fail(key, "expected a list of FC-4 type codes");
    Fc4Types bits{};
    for (const auto &item : *v) {
        bool ok = false;
        uint64_t type = parseNumber(item, ok);
        // The range is checked before the cast to 8 bits, which would otherwise turn 264 into 8.
        if (!ok || type > 255)
            fail(key, "expected FC-4 type codes 0..255");
        setFc4Type(bits, static_cast<uint8_t>(type));
    }
    out = bits;
}

// Replaces the whole list, and only after each item has passed; an empty list empties out. Items
// are counted from 0 in the error.
void WorldReader::numbers(const char *key, std::vector<uint64_t> &out, std::size_t maxCount, uint64_t max) const {
    const json *v = find(key, false);
    if (!v)
        return;
    if (!v->is_array() || v->size() > maxCount)
        fail(key, "expected a list of at most " + std::to_string(maxCount) + " numbers");
    std::vector<uint64_t> values;
    for (std::size_t i = 0; i < v->size(); ++i) {
        bool ok = false;
        uint64_t n = parseNumber((*v)[i], ok);
        if (!ok || n > max)
            fail(key, "item " + std::to_string(i) + ": expected an unsigned number up to " + std::to_string(max));
        values.push_back(n);
    }
    out = std::move(values);
}

void WorldReader::hexBytes(const char *key, std::span<uint8_t> out) const {
    const json *v = find(key, false);
    if (!v)
        return;
    if (!v->is_string() || !parseHexBytes(v->get<std::string>(), out))
        fail(key, "expected " + std::to_string(out.size()) + " bytes such as 00:e0:8b:01:02:03");
}

// Runs the callback in array order before returning, with paths such as "adapters[1].ports[0]".
// Elements may be of any kind here; a child reader refuses a non-object on its first find.
void WorldReader::list(const char *key, const std::function<void(const WorldReader &)> &each, bool required) const {
    const json *v = find(key, required);
    if (!v)
        return;
    if (!v->is_array())
        fail(key, "expected a list");
    std::string base = path_.empty() ? key : path_ + "." + key;
    for (std::size_t i = 0; i < v->size(); ++i)
        each(WorldReader((*v)[i], base + "[" + std::to_string(i) + "]"));
}

void WorldReader::object(const char *key, const std::function<void(const WorldReader &)> &body) const {
    const json *v = find(key, false);
    if (!v)
        return;
    // The child is made before the check so that its own path appears in the error.
    WorldReader child(*v, path_.empty() ? key : path_ + "." + key);
    if (!v->is_object())
        child.fail(nullptr, "expected an object");
    body(child);
}

// Pairs by position: the first element of "ports" goes with a.ports[0], and so on. The adapter's
// ports must therefore exist already, and at() throws when the list is longer than they are.
void eachPort(const WorldReader &r, Adapter &a, const std::function<void(const WorldReader &, Port &)> &each) {
    std::size_t i = 0;
    r.list("ports", [&](const WorldReader &port) { each(port, a.ports.at(i++)); });
}

void eachDiscovered(const WorldReader &r, Adapter &a,
                    const std::function<void(const WorldReader &, Port &, RemotePort &)> &each) {
    eachPort(r, a, [&](const WorldReader &port, Port &p) {
        // Declared inside the port callback, so the count starts again at 0 for each port.
        std::size_t i = 0;
        port.list("discovered", [&](const WorldReader &remote) { each(remote, p, p.discovered.at(i++)); });
    });
}

} // namespace pqdsim

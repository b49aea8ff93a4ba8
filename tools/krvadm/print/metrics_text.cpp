/*
 * Writes metric families in two forms from the same data, exposition text and a JSON array. Both
 * walk families, samples and labels in the order given. Label values pass through jsonOf either
 * way: the text form then flattens them to a string and escapes it one UTF-8 sequence at a time,
 * while the JSON keeps their types. Sample values have a separate formatter for each form.
 */
#include "print/metrics_text.h"

#include <cmath>

#include <fmt/format.h>

namespace krvadm {

namespace {

constexpr const char *kReplacement = "\xEF\xBF\xBD"; // U+FFFD

const char *typeName(MetricType type) { return type == MetricType::Counter ? "counter" : "gauge"; }

// The length of the UTF-8 sequence at `at`, 0 when it is none (overlong,
// a surrogate, past U+10FFFF, cut short).
std::size_t utf8Length(const std::string &s, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char first = byte(at);
    std::size_t n = first < 0x80 ? 1 : (first >> 5) == 0x6 ? 2 : (first >> 4) == 0xE ? 3 : (first >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || at + n > s.size())
        return 0;
    // Keeps the payload bits of the lead byte: for n = 2 the mask is 0x7F >> 2 = 0x1F, the low
    // five bits.
    uint32_t code = n == 1 ? first : first & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // kLeast holds the smallest code point that needs n bytes. C0 80 decodes to 0, below 0x80, and
    // is refused as overlong.
    if (code < kLeast[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return n;
}

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, two bytes).
bool isControl(const std::string &s, std::size_t at, std::size_t n) {
    auto first = static_cast<unsigned char>(s[at]);
    if (n == 1)
        return first < 0x20 || first == 0x7F;
    // U+0080 to U+009F are encoded as C2 80 to C2 9F, so the second byte decides.
    return n == 2 && first == 0xC2 && static_cast<unsigned char>(s[at + 1]) < 0xA0;
}

std::string escapedLabel(const std::string &text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t n = utf8Length(text, at);
        char c = text[at];
        if (n == 0) {
            out += kReplacement;
            // Only one byte is skipped, so decoding can resume at the next valid sequence; two
            // stray bytes give two replacements.
            ++at;
            continue;
        }
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else if (isControl(text, at, n))
            out += kReplacement;
        else
            out.append(text, at, n);
        // Moves by the whole sequence, so continuation bytes are never looked at on their own. The
        // line feed is tested before isControl above, which would otherwise replace it as a C0
        // control.
        at += n;
    }
    return out;
}

std::string labelText(const Value &value) {
    auto json = jsonOf(value);
    if (json.is_null())
        return {}; // a missing value is an empty label
    // dump() would put quotes around a string, so strings are taken out as they are.
    return json.is_string() ? json.get<std::string>() : json.dump();
}

// Past this magnitude a double no longer fits in 64 bits.
constexpr double kInt64Limit = 9223372036854775808.0; // 2^63

// The finite check is needed because infinity equals its own floor.
bool wholeNumber(double value) { return std::isfinite(value) && value == std::floor(value); }

std::string sampleText(const SampleValue &value) {
    if (const int64_t *integer = std::get_if<int64_t>(&value))
        return fmt::format("{}", *integer);
    double real = std::get<double>(value);
    if (std::isnan(real))
        return "NaN";
    if (std::isinf(real))
        return real > 0 ? "+Inf" : "-Inf";
    // A plain {} would write 1e20 as 1e+20; with .0f it comes out as 100000000000000000000.
    return wholeNumber(real) ? fmt::format("{:.0f}", real) : fmt::format("{}", real);
}

nlohmann::ordered_json sampleJson(const SampleValue &value) {
    if (const int64_t *integer = std::get_if<int64_t>(&value))
        return *integer;
    double real = std::get<double>(value);
    // The bound is strict because 2^63 itself is one past the largest int64_t, and casting it
    // would be undefined. Larger whole numbers stay doubles.
    if (wholeNumber(real) && std::fabs(real) < kInt64Limit)
        return static_cast<int64_t>(real);
    return real; // NaN and infinities become null, as JSON has none
}

} // namespace

std::string expositionText(const std::vector<Family> &families) {
    std::string out;
    for (const Family &f : families) {
        if (f.samples.empty())
            continue;
        out += fmt::format("# HELP {} {}\n# TYPE {} {}\n", f.name, f.help, f.name, typeName(f.type));
        for (const Sample &s : f.samples) {
            std::string labels;
            for (const auto &[name, value] : s.labels)
                labels += fmt::format("{}{}=\"{}\"", labels.empty() ? "" : ",", name, escapedLabel(labelText(value)));
            out += fmt::format("{}{} {}\n", f.name, labels.empty() ? "" : "{" + labels + "}", sampleText(s.value));
        }
    }
    return out;
}

nlohmann::ordered_json familiesJson(const std::vector<Family> &families) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const Family &f : families) {
        if (f.samples.empty())
            continue;
        nlohmann::ordered_json samples = nlohmann::ordered_json::array();
        for (const Sample &s : f.samples) {
            nlohmann::ordered_json labels = nlohmann::ordered_json::object();
            // A label name that occurs twice keeps its last value here, while the exposition text
            // writes both.
            for (const auto &[name, value] : s.labels)
                labels[name] = jsonOf(value);
            samples.push_back({{"labels", std::move(labels)}, {"value", sampleJson(s.value)}});
        }
        out.push_back(
            {{"name", f.name}, {"type", typeName(f.type)}, {"help", f.help}, {"samples", std::move(samples)}});
    }
    return out;
}

} // namespace krvadm

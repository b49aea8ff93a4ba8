#include "print/value.h"

#include <cctype>
#include <cstring>

#include <fmt/format.h>

namespace krvadm {

namespace {

template <class... F> struct Overload : F... {
    using F::operator()...;
};
template <class... F> Overload(F...) -> Overload<F...>;

std::string joined(const std::vector<uint8_t> &data, const char *separator) {
    std::string out;
    for (std::size_t i = 0; i < data.size(); ++i)
        out += fmt::format("{}{:02x}", i ? separator : "", data[i]);
    return out;
}

} // namespace

// The words of the text in lower case, joined by '_'; a hyphen joins the
// parts of one word ("HLI-1 overlay": hli1_overlay).
Term term(std::string text, std::string token) {
    if (token.empty()) {
        bool gap = false;
        for (char c : text) {
            auto u = static_cast<unsigned char>(c);
            if (std::isalnum(u)) {
                if (gap && !token.empty())
                    token += '_';
                token += static_cast<char>(std::tolower(u));
                gap = false;
            } else if (c != '-') {
                gap = true;
            }
        }
    }
    return Term{std::move(text), std::move(token)};
}

Wwn wwnOf(const uint8_t (&bytes)[8]) {
    Wwn w;
    std::memcpy(w.bytes.data(), bytes, 8);
    return w;
}

std::string textOf(const Value &value) {
    return std::visit(Overload{
                          [](std::monostate) { return std::string("-"); },
                          [](const std::string &s) { return s.empty() ? std::string("-") : s; },
                          [](int64_t n) { return std::to_string(n); },
                          [](uint64_t n) { return std::to_string(n); },
                          [](double d) { return fmt::format("{:.2f}", d); },
                          [](bool b) { return std::string(b ? "yes" : "no"); },
                          [](const Wwn &w) { return joined({w.bytes.begin(), w.bytes.end()}, ":"); },
                          [](const Hex &h) { return fmt::format("0x{:0{}x}", h.value, h.digits); },
                          [](const Bytes &b) { return joined(b.data, b.separator); },
                          [](const Words &w) {
                              std::string out;
                              for (uint32_t v : w.values)
                                  out += fmt::format("{}{:0{}x}", out.empty() ? "" : " ", v, w.digits);
                              return out.empty() ? std::string("-") : out;
                          },
                          [](const Term &t) { return t.text.empty() ? std::string("-") : t.text; },
                          [](const Numbers &list) {
                              std::string out;
                              for (uint64_t n : list)
                                  out += (out.empty() ? "" : ", ") + std::to_string(n);
                              return out.empty() ? std::string("-") : out;
                          },
                          [](const std::vector<std::string> &list) {
                              std::string out;
                              for (const auto &s : list)
                                  out += (out.empty() ? "" : ", ") + s;
                              return out.empty() ? std::string("-") : out;
                          },
                          [](const Id64 &id) { return fmt::format("0x{:016x}", id.value); },
                          [](const Changes &changes) {
                              std::string out;
                              for (const auto &c : changes)
                                  out += fmt::format("{}{} {:+}", out.empty() ? "" : ", ", c.label, c.by);
                              return out.empty() ? std::string("-") : out;
                          },
                      },
                      value);
}

nlohmann::ordered_json jsonOf(const Value &value) {
    return std::visit(Overload{
                          [](std::monostate) { return nlohmann::ordered_json(); },
                          [](const std::string &s) { return s.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(s); },
                          [](int64_t n) { return nlohmann::ordered_json(n); },
                          [](uint64_t n) { return nlohmann::ordered_json(n); },
                          [](double d) { return nlohmann::ordered_json(d); },
                          [](bool b) { return nlohmann::ordered_json(b); },
                          [](const Wwn &w) { return nlohmann::ordered_json(joined({w.bytes.begin(), w.bytes.end()}, "")); },
                          [](const Hex &h) { return nlohmann::ordered_json(h.value); },
                          [](const Bytes &b) { return nlohmann::ordered_json(joined(b.data, "")); },
                          [](const Words &w) { return nlohmann::ordered_json(w.values); },
                          [](const Term &t) { return t.token.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(t.token); },
                          [](const Numbers &list) { return nlohmann::ordered_json(list); },
                          [](const std::vector<std::string> &list) { return nlohmann::ordered_json(list); },
                          [](const Id64 &id) { return nlohmann::ordered_json(fmt::format("{:016x}", id.value)); },
                          [](const Changes &changes) {
                              nlohmann::ordered_json out = nlohmann::ordered_json::object();
                              for (const auto &c : changes)
                                  out[c.key] = c.by;
                              return out;
                          },
                      },
                      value);
}

} // namespace krvadm

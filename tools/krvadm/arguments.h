// The values of the command line that every command reads alike: WWNs in
// every form the system prints them, and numbers, each option with its
// range. A number outside its range, or no number at all, is a wrong
// command line: CLI11 refuses it while it parses (exit 2), naming the
// option, the range and the value given.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <CLI/CLI.hpp>

namespace krvadm {

// A WWN as administrators copy it: colon-separated bytes
// (20:00:00:e0:8b:00:00:01, as krvadm and fcoeadm show it), 16 bare
// hexadecimal digits, or 0x and 16 digits (as sysfs, systool and lsscsi show
// it); digits of either case.
std::optional<std::array<uint8_t, 8>> parseWwn(std::string_view text);
// The forms parseWwn takes, for messages and help.
inline constexpr const char *kWwnForms =
    "eight bytes such as 20:00:00:e0:8b:00:00:01, 200000e08b000001 or 0x200000e08b000001";

// Why a file the command line names cannot be read as an input file, in
// the system's words ("cannot open fw.img: No such file or directory",
// "fw.img is not a regular file"); nothing when it can. The check never
// blocks (a FIFO is refused, not waited on).
std::optional<std::string> unreadableFile(const std::string &path);

// A whole number as administrators write it: decimal, or 0x hexadecimal;
// no sign on a number of a range without negative values.
template <typename T> struct Range {
    static_assert(std::is_integral_v<T>);
    T min = std::numeric_limits<T>::min();
    T max = std::numeric_limits<T>::max();
};
std::optional<uint64_t> parseWhole(std::string_view text, uint64_t min, uint64_t max);
std::optional<int64_t> parseSignedWhole(std::string_view text, int64_t min, int64_t max);

// The port numbers of an adapter as the command line takes them.
inline constexpr Range<uint32_t> kPortRange{0, 255};

// A duration in seconds: decimal digits with at most one decimal point
// (no sign, exponent, nan or inf), within [min, max].
struct Seconds {
    double min = 0;
    double max = 0;
};
std::optional<double> parseSeconds(std::string_view text, Seconds range);

// The type name the help shows beside every numeric option: the tests find
// the numeric options of every command by it.
inline constexpr const char *kNumberType = "NUMBER";
inline constexpr const char *kSecondsType = "SECONDS";

namespace detail {

template <typename T> struct Target {
    using type = T;
};
template <typename T> struct Target<std::optional<T>> {
    using type = T;
};

std::string rangeHelp(const std::string &help, const std::string &min, const std::string &max);
[[noreturn]] void refuseNumber(const std::string &name, const std::string &text, const std::string &min,
                               const std::string &max);

} // namespace detail

// Adds option `name` (a positional argument when it has no dashes) that
// takes a whole number in `range` into `target` (an integer, or an optional
// one that stays empty when the option is not given). The help says the
// range.
template <typename Target, typename T = typename detail::Target<Target>::type>
CLI::Option *addNumber(CLI::App &command, const std::string &name, Target &target, Range<T> range,
                       const std::string &help) {
    std::string min = std::to_string(range.min), max = std::to_string(range.max);
    auto parse = [&target, range, name, min, max](const std::string &text) {
        std::optional<T> value;
        if constexpr (std::is_signed_v<T>) {
            if (auto v = parseSignedWhole(text, range.min, range.max))
                value = static_cast<T>(*v);
        } else if (auto v = parseWhole(text, range.min, range.max)) {
            value = static_cast<T>(*v);
        }
        if (!value)
            detail::refuseNumber(name, text, min, max);
        target = *value;
    };
    return command.add_option_function<std::string>(name, parse, detail::rangeHelp(help, min, max))
        ->type_name(kNumberType);
}

// The same for a duration in seconds.
CLI::Option *addSeconds(CLI::App &command, const std::string &name, double &target, Seconds range,
                        const std::string &help);

} // namespace krvadm

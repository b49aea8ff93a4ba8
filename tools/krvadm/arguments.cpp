/*
 * Turns command-line text into WWNs, whole numbers and seconds, and checks that a named input file
 * can be opened. A parser gives nothing for text that is not wholly of its form, and the option
 * callbacks turn that into a CLI::ValidationError that stops the parse. Signed and unsigned whole
 * numbers share one reader of magnitudes; the sign and the range are handled by its callers.
 */
#include "arguments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <charconv>

#include <fmt/format.h>

namespace krvadm {

namespace {

constexpr std::size_t kWwnBytes = 8;

bool startsWithHexMark(std::string_view text) {
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

bool hexDigits(std::string_view text) {
    // The cast is needed because isxdigit is undefined for a negative char, which a byte above 127
    // may be.
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return !text.empty();
}

// The magnitude of an unsigned number text: decimal, or 0x hexadecimal.
std::optional<uint64_t> magnitude(std::string_view text) {
    int base = 10;
    // from_chars takes no 0x itself, so the mark is cut off here; "0x" alone leaves an empty text,
    // which is refused below.
    if (startsWithHexMark(text)) {
        text.remove_prefix(2);
        base = 16;
    }
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops at the first character it cannot use, so the end is compared too: "12k" is
    // refused and not read as 12. A number too large for 64 bits comes back as an error.
    if (text.empty() || text.front() == '-' || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::array<uint8_t, 8>> parseWwn(std::string_view text) {
    std::string digits;
    if (text.find(':') != std::string_view::npos) {
        // Eight groups of two digits.
        std::size_t groups = 0;
        // After the last group `start` is one past the end, which ends the loop. A trailing colon
        // leaves `start` at the end instead, so one more, empty group is read and refused.
        for (std::size_t start = 0; start <= text.size(); ++groups) {
            std::size_t end = std::min(text.find(':', start), text.size());
            if (end - start != 2)
                return std::nullopt;
            digits.append(text.substr(start, 2));
            start = end + 1;
        }
        if (groups != kWwnBytes)
            return std::nullopt;
    } else {
        digits = startsWithHexMark(text) ? text.substr(2) : text;
    }
    if (digits.size() != 2 * kWwnBytes || !hexDigits(digits))
        return std::nullopt;
    std::array<uint8_t, 8> wwn{};
    // Each pair of digits gives one byte, in the order written: "200000e0..." starts with 0x20,
    // 0x00. The digits were checked above, so the conversion cannot fail.
    for (std::size_t i = 0; i < kWwnBytes; ++i)
        std::from_chars(digits.data() + 2 * i, digits.data() + 2 * i + 2, wwn[i], 16);
    return wwn;
}

std::optional<std::string> unreadableFile(const std::string &path) {
    // O_NONBLOCK lets the open of a FIFO return without a writer, and O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fmt::format("cannot open {}: {}", path, std::strerror(errno));
    struct stat status {};
    // The open descriptor is examined, not the path, so the answer is about the file that was
    // opened. A directory can be opened for reading as well and is refused here.
    bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    close(fd);
    if (!regular)
        return fmt::format("{} is not a regular file", path);
    return std::nullopt;
}

std::optional<uint64_t> parseWhole(std::string_view text, uint64_t min, uint64_t max) {
    auto value = magnitude(text);
    if (!value || *value < min || *value > max)
        return std::nullopt;
    return value;
}

std::optional<int64_t> parseSignedWhole(std::string_view text, int64_t min, int64_t max) {
    // The sign is cut off here because the magnitude takes none: "-0x10" gives -16, and "--5" is
    // refused.
    bool negative = !text.empty() && text.front() == '-';
    auto value = magnitude(negative ? text.substr(1) : text);
    constexpr uint64_t kLargest = std::numeric_limits<int64_t>::max();
    // The negative side reaches one further: 9223372036854775808 is accepted only after a minus
    // sign.
    if (!value || *value > kLargest + (negative ? 1 : 0))
        return std::nullopt;
    // -(magnitude) without overflow at the smallest value.
    int64_t signedValue = negative ? -static_cast<int64_t>(*value - 1) - 1 : static_cast<int64_t>(*value);
    if (signedValue < min || signedValue > max)
        return std::nullopt;
    return signedValue;
}

std::optional<double> parseSeconds(std::string_view text, Seconds range) {
    std::size_t points = 0, digits = 0;
    // This pass refuses what from_chars would accept, such as "-1", "inf" or "nan". ".5" passes,
    // while "." has no digit and is refused.
    for (char c : text) {
        if (c == '.')
            ++points;
        else if (std::isdigit(static_cast<unsigned char>(c)))
            ++digits;
        else
            return std::nullopt;
    }
    if (digits == 0 || points > 1)
        return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size() || value < range.min || value > range.max)
        return std::nullopt;
    return value;
}

namespace detail {

std::string rangeHelp(const std::string &help, const std::string &min, const std::string &max) {
    return fmt::format("{} ({} to {})", help, min, max);
}

void refuseNumber(const std::string &name, const std::string &text, const std::string &min, const std::string &max) {
    throw CLI::ValidationError(name, fmt::format("expected a number from {} to {}, not \"{}\"", min, max, text));
}

} // namespace detail

CLI::Option *addSeconds(CLI::App &command, const std::string &name, double &target, Seconds range,
                        const std::string &help) {
    std::string min = fmt::format("{}", range.min), max = fmt::format("{}", range.max);
    // The callback runs later, during the parse, so it holds copies of the texts and the range but
    // a reference to `target`, which must still exist then.
    auto parse = [&target, range, name, min, max](const std::string &text) {
        auto value = parseSeconds(text, range);
        if (!value)
            throw CLI::ValidationError(name, fmt::format("expected seconds from {} to {} (such as 2.5), not \"{}\"",
                                                         min, max, text));
        target = *value;
    };
    return command.add_option_function<std::string>(name, parse, detail::rangeHelp(help, min, max))
        ->type_name(kSecondsType);
}

} // namespace krvadm

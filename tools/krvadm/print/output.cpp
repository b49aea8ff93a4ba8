#include "print/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

namespace krvadm {

namespace {

constexpr const char *kDiagnosticPrefix = "krvadm: ";

// The errno of the first failed write of results; 0 while none failed.
int resultsError = 0;
// Standard output was closed when the tool started: results written fail.
bool outputClosed = false;

bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

void noteResultsError(int error) {
    if (resultsError == 0)
        resultsError = error ? error : EIO;
}

// The length of the UTF-8 sequence that starts `text`, or 0 when it is
// none (a stray byte, an overlong or cut form, a surrogate).
std::size_t utf8Length(std::string_view text, char32_t &code) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char first = byte(0);
    std::size_t length = first < 0x80 ? 1 : (first & 0xE0) == 0xC0 ? 2 : (first & 0xF0) == 0xE0 ? 3
                                         : (first & 0xF8) == 0xF0 ? 4
                                                                  : 0;
    if (length == 0 || length > text.size())
        return 0;
    code = length == 1 ? first : first & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

const char *namedEscape(char32_t code) {
    switch (code) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\v': return "\\v";
    case '\f': return "\\f";
    case '\r': return "\\r";
    case '\\': return "\\\\";
    default: return nullptr;
    }
}

bool isControl(char32_t code) { return code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F); }

} // namespace

void secureStandardStreams() {
    std::signal(SIGPIPE, SIG_IGN);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (isOpen(fd))
            continue;
        if (fd == STDOUT_FILENO)
            outputClosed = true;
        // The lowest free descriptor is this one.
        int held = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (held >= 0 && held != fd)
            close(held);
    }
}

void writeResults(std::string_view text) {
    if (text.empty() || resultsError)
        return;
    if (outputClosed)
        noteResultsError(EBADF);
    else if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        noteResultsError(errno);
}

bool flushResults() {
    if (!resultsError && (std::fflush(stdout) != 0 || std::ferror(stdout)))
        noteResultsError(errno);
    return resultsError == 0;
}

std::string resultsFailure() { return std::strerror(resultsError ? resultsError : EIO); }

void endIfReaderGone() {
    if (resultsError != EPIPE)
        return;
    // What was left unwritten goes nowhere; die of the signal itself, as a
    // tool that never ignored it would.
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
}

void writeDiagnostics(std::string_view text) {
    // Standard error is unbuffered: a failed write leaves nothing behind.
    if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size())
        std::clearerr(stderr);
}

void diagnostic(std::string_view text) {
    writeDiagnostics(std::string(kDiagnosticPrefix) + terminalSafe(text) + "\n");
}

std::string terminalSafe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t code = 0;
        std::size_t length = utf8Length(text, code);
        if (length == 0) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text.front()));
            text.remove_prefix(1);
            continue;
        }
        if (const char *named = namedEscape(code))
            out += named;
        else if (isControl(code))
            out += code < 0x80 ? fmt::format("\\x{:02x}", static_cast<unsigned>(code))
                               : fmt::format("\\u{:04x}", static_cast<unsigned>(code));
        else
            out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

} // namespace krvadm

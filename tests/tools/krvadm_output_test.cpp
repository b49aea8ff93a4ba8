// krvadm's output layer on its own: what a terminal is shown of untrusted
// text, and results after a failed write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "print/output.h"

namespace {

struct Escape {
    const char *name;
    std::string text;
    std::string shown;
};

std::ostream &operator<<(std::ostream &os, const Escape &e) { return os << e.name; }

class TerminalSafe : public ::testing::TestWithParam<Escape> {};

TEST_P(TerminalSafe, ShowsWhatATerminalWouldActOnAsText) { EXPECT_EQ(krvadm::terminalSafe(GetParam().text), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Texts, TerminalSafe,
    ::testing::Values(Escape{"Plain", "KV9402 port 0", "KV9402 port 0"},
                      Escape{"Utf8", "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80", "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80"},
                      Escape{"Escape", "a\x1b[2Jb", "a\\x1b[2Jb"},
                      Escape{"NamedControls", "\r\n\t", "\\r\\n\\t"},
                      Escape{"Delete", "a\x7f", "a\\x7f"},
                      Escape{"C1First", "\xc2\x80", "\\u0080"},
                      Escape{"C1Last", "\xc2\x9f", "\\u009f"},
                      Escape{"C1Csi", "\xc2\x9b" "2J", "\\u009b2J"},
                      Escape{"FirstAfterC1", "\xc2\xa0", "\xc2\xa0"},
                      // An overlong form of ESC and of '/' decodes to them in lax decoders.
                      Escape{"OverlongTwoBytes", "\xc0\x9b", "\\xc0\\x9b"},
                      Escape{"OverlongThreeBytes", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
                      Escape{"OverlongFourBytes", "\xf0\x80\x80\x9b", "\\xf0\\x80\\x80\\x9b"},
                      Escape{"SurrogateHigh", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
                      Escape{"SurrogateLow", "\xed\xbf\xbf", "\\xed\\xbf\\xbf"},
                      Escape{"PastUnicode", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
                      Escape{"CutSequence", "ab\xe2\x82", "ab\\xe2\\x82"},
                      Escape{"StrayContinuation", "\x80z", "\\x80z"},
                      // A literal backslash is told from an escape.
                      Escape{"Backslash", "\\x1b", "\\\\x1b"}),
    [](const auto &info) { return std::string(info.param.name); });

// Standard output a pipe that cannot take more for a while (non-blocking
// and full): the results that failed are not followed by later ones once the
// pipe drains, which would leave a hole in what the reader gets. Runs in a
// child process, whose standard output it replaces.
TEST(Results, NothingIsWrittenAfterAFailedWrite) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(ends[1], STDOUT_FILENO);
        fcntl(STDOUT_FILENO, F_SETFL, O_NONBLOCK);
        krvadm::writeResults(std::string(1 << 20, 'a'));
        bool failed = !krvadm::flushResults();
        char buffer[1 << 16];
        fcntl(ends[0], F_SETFL, O_NONBLOCK);
        while (read(ends[0], buffer, sizeof buffer) > 0) {
        }
        krvadm::writeResults("later\n");
        krvadm::flushResults();
        bool ended = write(ends[1], "end\n", 4) == 4; // what the reader gets last
        _exit(!failed ? 3 : ended ? 0 : 4);
    }
    close(ends[1]);
    // Read once the child is gone, so that the pipe fills.
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<std::size_t>(n));
    close(ends[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write into a full pipe did not fail";
    EXPECT_EQ(got, "end\n");
}

} // namespace

// Running a command line from a test.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace korvan::test {

struct Outcome {
    int exitCode = -1; // the command's exit status, -1 when it did not exit
    std::string out;   // standard output
    std::string err;   // standard error
};

// Runs `command` with /bin/sh; `env` is prepended ("NAME=value ...").
Outcome runCommand(const std::string &command, const std::string &env = "");

// 'text' quoted for the shell.
std::string shellQuoted(const std::string &text);

// A command running beside the test (with /bin/sh, `env` prepended): its
// standard error is read as it comes, its standard output kept in `out`.
class BackgroundCommand {
  public:
    BackgroundCommand(const std::string &command, const std::string &env, const std::filesystem::path &out);
    ~BackgroundCommand(); // waits for the command to end
    BackgroundCommand(const BackgroundCommand &) = delete;
    BackgroundCommand &operator=(const BackgroundCommand &) = delete;

    // Reads standard error until it holds `text`; false if the command ended first.
    bool waitFor(const std::string &text);
    // Waits for the command to end; what it wrote and its exit status.
    Outcome finish();

  private:
    std::filesystem::path out_;
    FILE *pipe_ = nullptr;
    std::string err_;
};

} // namespace korvan::test

// Running a command line from a test.
#pragma once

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

} // namespace korvan::test

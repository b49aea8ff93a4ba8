// Running krvadm from a test, as an administrator runs it.
#pragma once

#include <string>

#include "support/process.h"

namespace korvan::test {

// krvadm with `args`; `env` is prepended ("NAME=value ...").
Outcome krvadm(const std::string &args, const std::string &env = "");

// A command line krvadm must refuse.
struct RefusedLine {
    std::string args;
    int exitCode;
    const char *message; // what standard error must name
};

// The run exited with the line's code, printed nothing on standard output
// and named the refusal on standard error.
void expectRefused(const Outcome &run, const RefusedLine &line);

} // namespace korvan::test

/*
 * Runs the krvadm binary through the shell and checks the runs that should fail.
 */
#include "support/krvadm.h"

#include <gtest/gtest.h>

namespace korvan::test {

Outcome krvadm(const std::string &args, const std::string &env) {
    // Just the path is quoted; the shell still splits and expands args.
    return runCommand(shellQuoted(KRVADM_PATH) + " " + args, env);
}

void expectRefused(const Outcome &run, const RefusedLine &line) {
    EXPECT_EQ(run.exitCode, line.exitCode) << line.args;
    EXPECT_EQ(run.out, "") << line.args;
    EXPECT_NE(run.err.find(line.message), std::string::npos) << line.args << ": " << run.err;
}

} // namespace korvan::test

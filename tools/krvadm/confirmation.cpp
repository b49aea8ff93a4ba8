// The question a destructive command asks before it changes anything.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "command.h"
#include "print/output.h"

namespace krvadm {

namespace {

// The answer typed on standard input, up to the end of its line.
std::string answer() {
    std::string line;
    for (int c; (c = std::fgetc(stdin)) != EOF && c != '\n';)
        line.push_back(static_cast<char>(c));
    return line;
}

bool isYes(const std::string &text) { return text == "y" || text == "Y" || text == "yes" || text == "YES"; }

} // namespace

int Context::unconfirmed(const std::string &change) const {
    if (flags_.yes || flags_.dryRun)
        return kExitOk;
    if (isatty(STDIN_FILENO) != 1)
        return usage("this " + change + "; standard input is no terminal to confirm it on: give --yes to go ahead");
    writeDiagnostics("krvadm: this " + terminalSafe(change) + ". Go on? [y/N] ");
    if (isYes(answer()))
        return kExitOk;
    return fail("nothing was changed");
}

} // namespace krvadm

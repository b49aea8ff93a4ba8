#include "support/process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace korvan::test {

std::string shellQuoted(const std::string &text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

Outcome runCommand(const std::string &command, const std::string &env) {
    Outcome outcome;
    auto errFile = std::filesystem::temp_directory_path() /
                   ("korvan-stderr-" + std::to_string(getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(&outcome)));
    std::string line = env + (env.empty() ? "" : " ") + command + " 2>" + shellQuoted(errFile.string());
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(line.c_str(), "r"), pclose);
    if (!pipe)
        return outcome;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        outcome.out.append(buffer.data(), n);
    int status = pclose(pipe.release());
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errFile);
    std::ostringstream text;
    text << err.rdbuf();
    outcome.err = text.str();
    std::filesystem::remove(errFile);
    return outcome;
}

} // namespace korvan::test

/*
 * Runs shell command lines through popen and collects their output and exit status. popen gives a
 * single pipe, so one output stream travels through it and the other through a file: runCommand
 * pipes standard output, BackgroundCommand standard error, which lets waitFor follow a running
 * command. finish() reads the rest and closes the pipe, and the destructor calls it as well.
 */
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
    // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
    // quote added, and the string reopened: a'b becomes 'a'\''b'.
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
    // release() keeps the deleter from closing the pipe a second time.
    int status = pclose(pipe.release());
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errFile);
    std::ostringstream text;
    text << err.rdbuf();
    outcome.err = text.str();
    std::filesystem::remove(errFile);
    return outcome;
}

BackgroundCommand::BackgroundCommand(const std::string &command, const std::string &env,
                                     const std::filesystem::path &out)
    : out_(out) {
    // The order matters: standard error takes the pipe first, then standard output moves to the
    // file. Reversed, both would land in the file.
    std::string line = env + (env.empty() ? "" : " ") + command + " 2>&1 >" + shellQuoted(out.string());
    pipe_ = popen(line.c_str(), "r");
}

BackgroundCommand::~BackgroundCommand() { (void)finish(); }

bool BackgroundCommand::waitFor(const std::string &text) {
    char line[512];
    while (pipe_ && std::fgets(line, sizeof line, pipe_)) {
        err_ += line;
        if (err_.find(text) != std::string::npos)
            return true;
    }
    return false;
}

Outcome BackgroundCommand::finish() {
    Outcome o;
    if (!pipe_)
        return o;
    char line[512];
    while (std::fgets(line, sizeof line, pipe_))
        err_ += line;
    int status = pclose(pipe_);
    // Null makes a later finish(), the destructor's included, return at once.
    pipe_ = nullptr;
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.err = err_;
    std::ifstream in(out_);
    std::ostringstream text;
    text << in.rdbuf();
    o.out = text.str();
    return o;
}

} // namespace korvan::test

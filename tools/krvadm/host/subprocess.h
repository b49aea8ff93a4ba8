// Running another program to completion, its output into files.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace krvadm {

struct Finished {
    int exitStatus = -1; // -1 when it did not exit by itself
    std::string failure; // why it did not run or end ("" when it exited)
};

// Runs `argv` (argv[0] found on PATH when it has no slash) with this
// process's environment, standard input from /dev/null and standard output
// and error into the files named (created, or emptied). Stopped (SIGKILL)
// when it runs longer than `timeout`.
Finished runToFiles(const std::vector<std::string> &argv, const std::string &out, const std::string &err,
                    std::chrono::milliseconds timeout);

} // namespace krvadm

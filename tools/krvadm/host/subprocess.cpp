/*
 * Starts a program with its three standard streams redirected, then polls until it exits or its
 * time is up. The outcome is either an exit status with an empty failure text, or a failure text
 * with the status left at -1. A nonzero exit status is not a failure here; the caller has to judge
 * it.
 */
#include "host/subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

extern char **environ;

namespace krvadm {

namespace {

// The pause between polls, and so roughly the longest delay in noticing an exit.
constexpr auto kPoll = std::chrono::milliseconds(10);
constexpr mode_t kOutputMode = 0600;

} // namespace

Finished runToFiles(const std::vector<std::string> &argv, const std::string &out, const std::string &err,
                    std::chrono::milliseconds timeout) {
    Finished result;
    std::vector<char *> args;
    // The pointers refer to the strings of `argv`, which must stay unchanged until the spawn;
    // `argv` needs at least one element, the program.
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, kOutputMode);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, kOutputMode);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, args[0], &files, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    // posix_spawnp returns the error number itself instead of setting errno.
    if (spawned != 0) {
        result.failure = fmt::format("cannot run {}: {}", argv[0], std::strerror(spawned));
        return result;
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        // Returns 0 while the child runs. Asking before the deadline is tested lets a child that
        // has just finished count as finished.
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR) {
            result.failure = fmt::format("waiting for {} failed: {}", argv[0], std::strerror(errno));
            return result;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            // Collects the killed child, which would otherwise remain as a zombie.
            waitpid(pid, &status, 0);
            // Whole seconds by integer division: 30000 ms reads as 30 s, 1500 ms as 1 s.
            result.failure = fmt::format("stopped after {} s without an answer", timeout.count() / 1000);
            return result;
        }
        std::this_thread::sleep_for(kPoll);
    }
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    else
        result.failure = fmt::format("ended by signal {}", WTERMSIG(status));
    return result;
}

} // namespace krvadm

// A real server started by a test on a loopback port (127.0.0.1 only):
// prometheus-node-exporter, Prometheus; stopped when it goes.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvan::test {

// A loopback port nobody listens on now; -1 when none could be had.
int freeLoopbackPort();

// GET `path` from the loopback port: the body of a 200 answer; nothing when
// nobody answers or the answer is another.
std::optional<std::string> httpGet(int port, const std::string &path);

class LoopbackServer {
  public:
    // Runs `args` (the program found on the search path), its output to `log`.
    LoopbackServer(std::vector<std::string> args, const std::filesystem::path &log);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    // `path` once the server answers it, within `seconds`; nothing when it
    // ended or never answered.
    std::optional<std::string> get(int port, const std::string &path, int seconds = 10);

  private:
    pid_t pid_ = -1;
};

} // namespace korvan::test

/*
 * Runs a server program as a child process and fetches pages from it over plain IPv4 sockets.
 * LoopbackServer::get repeats httpGet until a 200 answer comes, the child ends or the time is up.
 * The methods share pid_: positive while there is a child to stop and reap, -1 when none was
 * started or get has already reaped it.
 */
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char **environ;

namespace korvan::test {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(100);

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

// Binding to port 0 lets the kernel choose a free port, which getsockname then reads back. The
// port is not held once the socket closes.
int freeLoopbackPort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    int port = -1;
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    if (s >= 0)
        close(s);
    return port;
}

std::optional<std::string> httpGet(int port, const std::string &path) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return std::nullopt;
    sockaddr_in address = loopback(port);
    std::string response;
    if (connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        // An HTTP/1.0 request without keep-alive has the server close the connection after its
        // answer, and that close ends the read loop.
        std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (write(s, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buffer[8192];
            for (ssize_t n; (n = read(s, buffer, sizeof buffer)) > 0;)
                response.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(s);
    std::size_t body = response.find("\r\n\r\n");
    // The first space must begin " 200 ": in "HTTP/1.1 200 OK" both searches give 8, while a 200
    // further on in a 404 answer does not count.
    if (response.rfind("HTTP/1.", 0) != 0 || response.find(" 200 ") != response.find(' ') ||
        body == std::string::npos)
        return std::nullopt;
    return response.substr(body + 4);
}

LoopbackServer::LoopbackServer(std::vector<std::string> args, const std::filesystem::path &log) {
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions run in order, so standard error joins the log opened just before.
    posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    if (posix_spawnp(&pid_, argv[0], &files, nullptr, argv.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
}

LoopbackServer::~LoopbackServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

std::optional<std::string> LoopbackServer::get(int port, const std::string &path, int seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
        if (auto body = httpGet(port, path))
            return body;
        // Reaps a server that ended early; with pid_ at -1 the destructor will not signal a number
        // the system may have reused.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return std::nullopt;
}

} // namespace korvan::test

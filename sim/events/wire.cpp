/*
 * Passes link changes between processes as short text datagrams over Unix sockets in one
 * directory. publishLinkChange encodes a change and sends it to the listener sockets it finds
 * there; a WireListener binds such a socket, and its thread decodes what arrives and hands it to
 * the function given to start. Both ends get the directory from wireDirectory, which also checks
 * it. Nothing is acknowledged: the count of listeners reached means datagrams queued, not changes
 * applied.
 */
#include "events/wire.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "world/world_reader.h"

namespace pqdsim::events {

namespace {

constexpr const char *kWireVariable = "PQD_SIM_WIRE";
constexpr const char *kListenerPrefix = "listener-";
constexpr const char *kMessageTag = "pqdsim-link";
// The longest message encoded here is 62 bytes: the 11-byte tag, two numbers of up to 10 digits, a
// 23-character name, "down" and four spaces.
constexpr std::size_t kMaxMessage = 256;

// A socket path and whether it fits sun_path.
bool socketAddress(const std::string &path, sockaddr_un &address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::string defaultDirectory() {
    const char *runtime = secure_getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/')
        return std::string(runtime) + "/pqdsim";
    return "/tmp/pqdsim-" + std::to_string(geteuid());
}

// PQD_SIM_WIRE: unset (null), empty (the wire is off) or the directory.
const char *namedDirectory() { return secure_getenv(kWireVariable); }
bool isOff(const char *named) { return named && !*named; }

// The wire directory, created if missing; nothing (and `error`) when the
// wire is off or the directory is not safe to use.
std::optional<std::string> wireDirectory(std::string &error) {
    const char *named = namedDirectory();
    if (isOff(named)) {
        error = "the event wire is off (PQD_SIM_WIRE is empty)";
        return std::nullopt;
    }
    std::string dir = named ? named : defaultDirectory();
    // mkdir makes only the last part of the path, so a missing parent is an error. EEXIST tells
    // nothing about what is there, so the checks below run in both cases.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = dir + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat info {};
    // lstat examines the name itself, so a symbolic link is refused even when it leads to a
    // directory. Mode 0755 passes; 0775 fails on group write.
    if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error = dir + ": not a directory of this user's own that only this user can write";
        return std::nullopt;
    }
    return dir;
}

bool isListenerName(const char *name) {
    return std::strncmp(name, kListenerPrefix, std::strlen(kListenerPrefix)) == 0;
}

// Sends to one listener; a socket nobody listens on any more is removed.
bool sendTo(const std::string &path, int socket, const std::string &message) {
    sockaddr_un address;
    if (!socketAddress(path, address))
        return false;
    // A listener whose queue is full makes this fail rather than block; it misses the change and
    // is not counted.
    ssize_t sent = ::sendto(socket, message.data(), message.size(), MSG_DONTWAIT,
                            reinterpret_cast<const sockaddr *>(&address), sizeof address);
    if (sent >= 0)
        return true;
    struct stat info {};
    // errno is tested before lstat can overwrite it. A full queue gives another error and keeps
    // the socket file. The type test keeps an ordinary file with a listener's name from being
    // deleted.
    if ((errno == ECONNREFUSED || errno == ENOENT) && ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
        ::unlink(path.c_str());
    return false;
}

std::string wwnText(const Wwn &wwn) {
    char text[3 * 8];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", wwn[0], wwn[1], wwn[2], wwn[3],
                  wwn[4], wwn[5], wwn[6], wwn[7]);
    return text;
}

} // namespace

bool wireTurnedOff() { return isOff(namedDirectory()); }

std::string encodeLinkChange(const LinkChange &change) {
    return std::string(kMessageTag) + " " + std::to_string(change.adapter) + " " + std::to_string(change.port) +
           " " + wwnText(change.portWwn) + " " + (change.up ? "up" : "down");
}

std::optional<LinkChange> decodeLinkChange(std::string_view text) {
    std::istringstream in{std::string(text)};
    std::string tag, wwn, state, rest;
    // Wide and signed, so that -1 or 4294967296 is read as it stands and fails the range test
    // instead of wrapping.
    long long adapter = -1, port = -1;
    if (!(in >> tag >> adapter >> port >> wwn >> state) || (in >> rest) || tag != kMessageTag)
        return std::nullopt;
    if (adapter < 0 || adapter > UINT32_MAX || port < 0 || port > UINT32_MAX || (state != "up" && state != "down"))
        return std::nullopt;
    LinkChange change;
    change.adapter = static_cast<uint32_t>(adapter);
    change.port = static_cast<uint32_t>(port);
    change.up = state == "up";
    if (!parseWwn(wwn, change.portWwn))
        return std::nullopt;
    return change;
}

int publishLinkChange(const LinkChange &change, std::string &error) {
    std::optional<std::string> dir = wireDirectory(error);
    if (!dir)
        return -1;
    int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    std::string message = encodeLinkChange(change);
    int reached = 0;
    if (DIR *listing = ::opendir(dir->c_str())) {
        while (const dirent *entry = ::readdir(listing))
            if (isListenerName(entry->d_name) && sendTo(*dir + "/" + entry->d_name, socket, message))
                ++reached;
        ::closedir(listing);
    }
    ::close(socket);
    return reached;
}

WireListener::~WireListener() { stop(); }

// The listener must not be running already: assigning to a joinable thread_ terminates the
// program.
bool WireListener::start(std::function<void(const LinkChange &)> apply, std::string &error) {
    std::optional<std::string> dir = wireDirectory(error);
    if (!dir)
        return false;
    static std::atomic<unsigned> serial{0};
    // The serial keeps several listeners of one process apart: process 70 binds listener-70-1,
    // then listener-70-2. A socket file left by an earlier process with the same id would make
    // bind fail, hence the unlink before it.
    std::string path = *dir + "/" + kListenerPrefix + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    sockaddr_un address;
    if (!socketAddress(path, address)) {
        error = path + ": socket path too long";
        return false;
    }
    int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    ::unlink(path.c_str());
    if (::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        error = path + ": " + std::strerror(errno);
        ::close(socket);
        return false;
    }
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    if (stop_ < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        ::unlink(path.c_str());
        ::close(socket);
        return false;
    }
    // Set before the thread starts, because run reads these members without a lock.
    socket_ = socket;
    path_ = path;
    apply_ = std::move(apply);
    thread_ = std::thread([this] { run(); });
    return true;
}

// Joins before closing, so run never polls a closed descriptor. A second call finds nothing to do.
// It must not be called from apply_, which runs on the thread being joined.
void WireListener::stop() {
    if (thread_.joinable()) {
        uint64_t one = 1;
        (void)!::write(stop_, &one, sizeof one);
        thread_.join();
    }
    if (socket_ >= 0) {
        ::close(socket_);
        ::unlink(path_.c_str());
        socket_ = -1;
    }
    if (stop_ >= 0) {
        ::close(stop_);
        stop_ = -1;
    }
}

void WireListener::run() {
    pollfd watched[2] = {{socket_, POLLIN, 0}, {stop_, POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Stop is looked at before the message, so changes still queued at that point are dropped.
        if (watched[1].revents != 0 || (watched[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return;
        char buffer[kMaxMessage];
        // Does not wait, because a recv blocked here would not notice stop_.
        ssize_t n = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0)
            continue;
        if (auto change = decodeLinkChange(std::string_view(buffer, static_cast<std::size_t>(n))))
            apply_(*change);
    }
}

} // namespace pqdsim::events

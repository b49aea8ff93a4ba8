/*
 * Carries port events between processes as text datagrams over Unix sockets in a common directory.
 * A WireListener binds a socket there, and its thread decodes what arrives and hands it to the
 * callback given to start. Publishing needs no registry: it lists the directory and sends to each
 * listener socket found, passing over those in the process-wide set of own paths that start and
 * stop maintain. A listener must be stopped before it is started again.
 */
#include "dispatch/event_wire.h"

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
#include <mutex>
#include <set>
#include <sstream>

#include "state/private_directory.h"
#include "world/world_reader.h"

namespace pqdsim::events {

namespace {

constexpr const char *kWireVariable = "PQD_SIM_WIRE";
// Both the names start makes and the filter publishEvent applies rest on this prefix, so other
// entries in the directory get no messages.
constexpr const char *kListenerPrefix = "listener-";
constexpr const char *kMessageTag = "pqdsim-event";
constexpr std::size_t kMaxMessage = 8192;

// The sockets this process listens on, which its own events skip.
struct OwnSockets {
    std::mutex mutex;
    std::set<std::string> paths;
};

// Kept to the very end: a listener may stop while the process exits.
OwnSockets &ownSockets() {
    static OwnSockets *s = new OwnSockets;
    return *s;
}

bool isOwnSocket(const std::string &path) {
    OwnSockets &own = ownSockets();
    std::lock_guard lock(own.mutex);
    return own.paths.count(path) != 0;
}

// A socket path and whether it fits sun_path.
bool socketAddress(const std::string &path, sockaddr_un &address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    // The terminator is copied too, so with the 108 bytes Linux gives sun_path the longest path
    // that fits has 107.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::string defaultDirectory() {
    // secure_getenv gives null in a set-user-ID program, which then uses the fallback. A relative
    // value is passed over as well, since it would name a different directory in each working
    // directory.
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
    // An empty name has returned above, so null here means the variable is unset.
    std::string dir = named ? named : defaultDirectory();
    if (!state::privateDirectory(dir, error))
        return std::nullopt;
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
    // MSG_DONTWAIT keeps a listener with a full queue from holding up the publisher; it misses
    // this event instead.
    ssize_t sent = ::sendto(socket, message.data(), message.size(), MSG_DONTWAIT,
                            reinterpret_cast<const sockaddr *>(&address), sizeof address);
    if (sent >= 0)
        return true;
    struct stat info {};
    // errno is tested before lstat can overwrite it. A refused connection is what a socket file
    // gives after its process has ended; lstat follows no link, so only a socket itself is
    // removed, not a link or an ordinary file.
    if ((errno == ECONNREFUSED || errno == ENOENT) && ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
        ::unlink(path.c_str());
    return false;
}

std::string wwnText(const Wwn &wwn) {
    // Sixteen digits, seven colons and the terminator make 24.
    char text[3 * 8];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", wwn[0], wwn[1], wwn[2], wwn[3],
                  wwn[4], wwn[5], wwn[6], wwn[7]);
    return text;
}

} // namespace

bool wireTurnedOff() { return isOff(namedDirectory()); }

// Goes through wireDirectory, so asking may create the directory; wireTurnedOff only reads the
// variable.
bool wireUsable(std::string &error) { return wireDirectory(error).has_value(); }

// The state comes last because a path may hold spaces: decodeEvent splits the other fields at
// blanks and takes the rest whole. A new field has to go before it, in both functions.
std::string encodeEvent(const WireEvent &e) {
    const PortEvent &v = e.event;
    return std::string(kMessageTag) + " " + std::to_string(v.adapter) + " " + std::to_string(v.port) + " " +
           std::to_string(v.kind) + " " + wwnText(v.portWwn) + " " + std::to_string(v.portFcId) + " " + e.state;
}

std::optional<WireEvent> decodeEvent(std::string_view text) {
    std::istringstream in{std::string(text)};
    std::string tag, wwn;
    // Wider than the fields and signed, so that -1 or 4294967296 is seen as out of range below
    // instead of wrapping into a valid number.
    long long adapter = -1, port = -1, kind = -1, fcId = -1;
    if (!(in >> tag >> adapter >> port >> kind >> wwn >> fcId) || tag != kMessageTag || in.get() != ' ')
        return std::nullopt;
    WireEvent e;
    // Reading up to a zero byte rather than a line end keeps a newline within the path.
    std::getline(in, e.state, '\0');
    if (adapter < 0 || adapter > UINT32_MAX || port < 0 || port > UINT32_MAX || kind < 0 || kind > UINT8_MAX ||
        fcId < 0 || fcId > UINT32_MAX || e.state.empty() || !parseWwn(wwn, e.event.portWwn))
        return std::nullopt;
    e.event.adapter = static_cast<uint32_t>(adapter);
    e.event.port = static_cast<uint32_t>(port);
    e.event.kind = static_cast<uint8_t>(kind);
    e.event.portFcId = static_cast<uint32_t>(fcId);
    return e;
}

// Returns -1 when sending could not be tried, otherwise the number of sockets that took the
// datagram, which may be 0. It does not tell whether a listener has acted on it.
int publishEvent(const WireEvent &e, std::string &error) {
    std::optional<std::string> dir = wireDirectory(error);
    if (!dir)
        return -1;
    int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    std::string message = encodeEvent(e);
    int reached = 0;
    if (DIR *listing = ::opendir(dir->c_str())) {
        while (const dirent *entry = ::readdir(listing)) {
            std::string path = *dir + "/" + entry->d_name;
            // Own sockets are skipped because announce has already raised the event in this
            // process; sending to them would deliver it twice.
            if (isListenerName(entry->d_name) && !isOwnSocket(path) && sendTo(path, socket, message))
                ++reached;
        }
        ::closedir(listing);
    }
    ::close(socket);
    return reached;
}

WireListener::~WireListener() { stop(); }

bool WireListener::start(std::function<void(const WireEvent &)> deliver, std::string &error) {
    std::optional<std::string> dir = wireDirectory(error);
    if (!dir)
        return false;
    static std::atomic<unsigned> serial{0};
    // The serial keeps apart the listeners of one process: the second start in process 4711 makes
    // listener-4711-2. publishEvent must join directory and name the same way, as own paths are
    // compared as text.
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
    // bind refuses a path that exists, hence the unlink before it: a process with the same id may
    // have left its file behind.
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
    // Set after the last step that returns false, so stop finds nothing to undo after such a
    // failure.
    socket_ = socket;
    path_ = path;
    deliver_ = std::move(deliver);
    {
        std::lock_guard lock(ownSockets().mutex);
        ownSockets().paths.insert(path_);
    }
    thread_ = std::thread([this] { run(); });
    return true;
}

// Joins the thread before closing the descriptors it polls. It must not be called on that thread,
// nor with a lock held that the callback needs, or the join would not end. A second call does
// nothing.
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
        std::lock_guard lock(ownSockets().mutex);
        ownSockets().paths.erase(path_);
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
        // Stop is looked at before the socket, so datagrams still queued then are dropped.
        if (watched[1].revents != 0 || (watched[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return;
        char buffer[kMaxMessage];
        // Does not block even if poll's report no longer holds, since a blocked recv would not
        // notice stop.
        ssize_t n = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0)
            continue;
        // Malformed messages are dropped. The callback runs on this thread, so a slow one delays
        // both further events and stop.
        if (auto e = decodeEvent(std::string_view(buffer, static_cast<std::size_t>(n))))
            deliver_(*e);
    }
}

} // namespace pqdsim::events

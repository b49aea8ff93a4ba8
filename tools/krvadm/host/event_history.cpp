/*
 * Keeps an adapter's history as a file of checksummed frames together with a parsed copy in
 * memory. Opening takes an exclusive flock, checks that the locked file still bears the history's
 * name, then reads it whole to fill the entries, their raw frames and the offset where whole
 * frames end. An append writes at that offset or, past the limit, drops old frames and puts a new,
 * already locked file under the name. The append relies on the lock: the offset found by the load
 * holds good while no other process writes.
 */
#include "host/event_history.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "host/state_directory.h"
#include "host/whole_io.h"

namespace krvadm {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

constexpr const char *kHistoryLimitVariable = "KRVADM_EVENT_HISTORY_BYTES";
constexpr const char *kFolder = "events"; // of the state directory
// load() compares these four bytes exactly, so changing them would make it refuse existing files
// as damaged.
constexpr std::array<char, 4> kMark = {'K', 'E', 'H', '1'};
// Four fields of four bytes, at offsets 0, 4, 8 and 12. The last covers the 12 bytes before it, so
// that a length is verified before it is used.
constexpr std::size_t kHeaderSize = 16; // mark, length, payload checksum, header checksum
constexpr std::size_t kSmallestLimit = 4u << 10;
constexpr std::size_t kLargestLimit = 64u << 20;
// A file larger than this is refused unread: no limit lets it grow so.
constexpr std::size_t kLargestFile = 2 * kLargestLimit;
constexpr int kLockAttempts = 100; // a replaced file is opened again

uint32_t checksum(const char *data, std::size_t size) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(data), static_cast<uInt>(size)));
}

// Least significant byte first, whatever the host's order: 0x01020304 is stored as 04 03 02 01.
// word() has to stay the exact inverse.
void putWord(std::string &out, uint32_t word) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
}

uint32_t word(const char *in) {
    uint32_t w = 0;
    // From the highest byte down; the cast to uint8_t keeps bytes of 0x80 and more from being
    // sign-extended into the word.
    for (int i = 3; i >= 0; --i)
        w = (w << 8) | static_cast<uint8_t>(in[i]);
    return w;
}

std::string nameOf(const HistoryWwn &node) {
    std::string out = "events-";
    for (uint8_t b : node)
        out += fmt::format("{:02x}", b);
    return out + ".history";
}

// The keys must match those fromJson looks up. An unknown port is written as null, not left out,
// because a missing key makes the reading throw.
Json toJson(const HistoryEntry &e) {
    Json events = Json::array(), ports = Json::array();
    for (const auto &ev : e.events)
        events.push_back({{"event", ev.kind},
                          {"port", ev.port ? Json(*ev.port) : Json()},
                          {"port_fc_id", ev.portFcId ? Json(*ev.portFcId) : Json()}});
    for (const auto &p : e.ports) {
        Json counters = Json::object();
        for (const auto &[key, value] : p.counters)
            counters[key] = value;
        ports.push_back({{"port", p.port}, {"state", p.state}, {"counters", counters}});
    }
    return {{"time_ms", e.timeMs}, {"source", e.source}, {"events", events}, {"ports", ports}};
}

template <typename T> std::optional<T> optionalOf(const Json &j) {
    return j.is_null() ? std::nullopt : std::optional<T>(j.get<T>());
}

// Throws nlohmann's exceptions on a payload of another shape.
HistoryEntry fromJson(const Json &j) {
    HistoryEntry e;
    e.timeMs = j.at("time_ms").get<int64_t>();
    e.source = j.at("source").get<std::string>();
    for (const auto &ev : j.at("events"))
        e.events.push_back({ev.at("event").get<std::string>(), optionalOf<uint32_t>(ev.at("port")),
                            optionalOf<uint32_t>(ev.at("port_fc_id"))});
    for (const auto &p : j.at("ports")) {
        // nlohmann's default object keeps its keys sorted, so counters come back in key order,
        // which may differ from the order they were appended in.
        HistoryPort port{p.at("port").get<uint32_t>(), p.at("state").get<std::string>(), {}};
        for (const auto &[key, value] : p.at("counters").items())
            port.counters.emplace_back(key, value.get<int64_t>());
        e.ports.push_back(std::move(port));
    }
    return e;
}

// `at` is where the refused frame starts, not the exact bad byte; a file refused for its size is
// reported at 0.
std::string damaged(const fs::path &file, std::size_t at, const std::string &what) {
    return fmt::format("the event history {} is damaged at byte {} ({}); krvadm leaves it as it is and does not "
                       "read the adapter's event buffer, which reading would empty: move the file away (for "
                       "support) to start a new history",
                       file.string(), at, what);
}

} // namespace

std::string historyJson(const std::vector<HistoryEntry> &entries) {
    Json out = Json::array();
    for (const auto &e : entries)
        out.push_back(toJson(e));
    return out.dump(2) + "\n";
}

std::string historyFrame(const HistoryEntry &entry) {
    std::string payload = toJson(entry).dump();
    std::string frame(kMark.begin(), kMark.end());
    putWord(frame, static_cast<uint32_t>(payload.size()));
    putWord(frame, checksum(payload.data(), payload.size()));
    // The checksum is computed before putWord appends, so it covers the mark, the length and the
    // payload checksum: 12 bytes. A 100-byte payload gives a frame of 116 bytes.
    putWord(frame, checksum(frame.data(), frame.size()));
    return frame + payload;
}

std::size_t historyLimit(std::string &why) {
    // secure_getenv answers null in a program run with raised privileges, and the default limit
    // then applies.
    const char *given = secure_getenv(kHistoryLimitVariable);
    if (!given || !*given)
        return kDefaultHistoryLimit;
    std::size_t value = 0;
    auto [end, error] = std::from_chars(given, given + std::strlen(given), value);
    // The number must fill the whole string: "8192" is taken, while "8192k" stops at the k and is
    // refused.
    if (error != std::errc() || *end || value < kSmallestLimit || value > kLargestLimit) {
        why = fmt::format("{} is {}: give bytes from {} to {}; {} is used", kHistoryLimitVariable, given,
                          kSmallestLimit, kLargestLimit, kDefaultHistoryLimit);
        return kDefaultHistoryLimit;
    }
    return value;
}

std::optional<EventHistory> EventHistory::open(const HistoryWwn &node, std::string &why) {
    auto directory = stateFolder(kFolder, why);
    if (!directory)
        return std::nullopt;
    return openIn(*directory, node, why);
}

std::optional<EventHistory> EventHistory::openIn(const fs::path &directory, const HistoryWwn &node,
                                                 std::string &why) {
    EventHistory h;
    h.directory_ = directory;
    h.path_ = directory / nameOf(node);
    // A malformed limit does not stop the opening: its message stays in this local string and the
    // default is used.
    std::string limitWhy;
    h.limit_ = historyLimit(limitWhy);
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        h.fd_ = openRecord(h.path_, O_RDWR | O_CREAT, why);
        if (!h.fd_) {
            why = "the event history is refused: " + why;
            return std::nullopt;
        }
        // A signal can interrupt the wait for the lock, so EINTR means wait again, not fail.
        while (flock(h.fd_.get(), LOCK_EX) != 0)
            if (errno != EINTR) {
                why = fmt::format("cannot lock the event history {}: {}", h.path_.string(), std::strerror(errno));
                return std::nullopt;
            }
        // A process that made the history smaller replaced the file while
        // this one waited: the lock is then on the old one.
        struct stat held{}, named{};
        // Device and inode together identify a file. When they differ, or the name is gone, the
        // next attempt opens whatever bears the name then, creating it if need be.
        if (fstat(h.fd_.get(), &held) == 0 && lstat(h.path_.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev) {
            if (!h.load(why))
                return std::nullopt;
            return h;
        }
    }
    why = fmt::format("the event history {} keeps being replaced; try again", h.path_.string());
    return std::nullopt;
}

bool EventHistory::load(std::string &why) {
    struct stat st{};
    if (fstat(fd_.get(), &st) != 0) {
        why = fmt::format("cannot read the event history {}: {}", path_.string(), std::strerror(errno));
        return false;
    }
    auto size = static_cast<std::size_t>(st.st_size);
    if (size > kLargestFile) {
        why = damaged(path_, 0, fmt::format("{} bytes, more than any limit lets it hold", size));
        return false;
    }
    std::string text(size, '\0');
    if (WholeRead read = readWholeAt(fd_.get(), text.data(), size, 0); read != WholeRead::whole) {
        why = fmt::format("cannot read the event history {}: {}", path_.string(),
                          read == WholeRead::failed ? std::strerror(errno) : "it became shorter");
        return false;
    }
    std::size_t at = 0;
    // Fewer than 16 bytes left cannot hold a header; they end the loop as a torn tail, and an
    // empty file yields an empty history.
    while (size - at >= kHeaderSize) {
        const char *h = text.data() + at;
        if (!std::equal(kMark.begin(), kMark.end(), h) || word(h + 12) != checksum(h, 12)) {
            why = damaged(path_, at, "no frame header");
            return false;
        }
        // The header has passed its checksum, so a length beyond the end of the file means the
        // payload was cut short. With a length of 100 and 40 bytes after the header, the loop
        // stops and `at` stays at this frame's start.
        std::size_t length = word(h + 4);
        if (length > size - at - kHeaderSize)
            break; // a torn tail
        const char *payload = h + kHeaderSize;
        if (word(h + 8) != checksum(payload, length)) {
            why = damaged(path_, at, "the frame's checksum does not match");
            return false;
        }
        // The checksum proves the bytes, not their form: a sound frame may still lack a key or
        // hold another type, which the JSON library reports by throwing.
        try {
            entries_.push_back(fromJson(Json::parse(payload, payload + length)));
        } catch (const std::exception &e) {
            why = damaged(path_, at, std::string("a frame of another form: ") + e.what());
            return false;
        }
        // The raw bytes are kept so that a later shrinking of the file copies old frames
        // unchanged.
        frames_.emplace_back(h, kHeaderSize + length);
        at += kHeaderSize + length;
    }
    // With a torn tail this is less than the file's size, and append() cuts the file back to it.
    end_ = at;
    return true;
}

std::string EventHistory::text() const {
    std::string out;
    for (const auto &f : frames_)
        out += f;
    return out;
}

bool EventHistory::append(const HistoryEntry &entry, std::string &why) {
    std::string frame = historyFrame(entry);
    if (end_ + frame.size() > limit_) {
        // The newest frames that fill half the limit, with the new one.
        std::size_t keep = frames_.size(), bytes = frame.size();
        // Walks from the newest frame back. With a limit of 4096, thirteen frames of 300 bytes and
        // a new one of 300, the total would be 4200; five old frames fit with the new one in 2048
        // (1800 bytes), so the eight oldest go. A new frame larger than half the limit is kept
        // alone.
        while (keep > 0 && bytes + frames_[keep - 1].size() <= limit_ / 2)
            bytes += frames_[--keep].size();
        frames_.erase(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(keep));
        entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(keep));
        frames_.push_back(frame);
        entries_.push_back(entry);
        return replace(text(), why);
    }
    // A torn tail goes first, so that the new frame follows the last whole one.
    if (ftruncate(fd_.get(), static_cast<off_t>(end_)) != 0 || !writeWholeAt(fd_.get(), frame, static_cast<off_t>(end_))) {
        why = fmt::format("cannot write the event history {}: {}", path_.string(), std::strerror(errno));
        return false;
    }
    if (fsync(fd_.get()) != 0) {
        why = fmt::format("cannot write the event history {} durably: {}", path_.string(), std::strerror(errno));
        return false;
    }
    // Moved on only after the sync: had a step above failed, the next append would start at the
    // old end and cut off what was written.
    end_ += frame.size();
    frames_.push_back(frame);
    entries_.push_back(entry);
    return true;
}

// A fresh file with `frames`, locked before it takes the history's name.
bool EventHistory::replace(const std::string &frames, std::string &why) {
    // The temporary file lies in the history's own directory because rename cannot cross file
    // systems. mkostemp writes the chosen name over the X's, so `temporary` is the real name
    // afterwards.
    std::string temporary = (directory_ / ("." + path_.filename().string() + ".XXXXXX")).string();
    korvan::Descriptor fd(mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) {
        why = fmt::format("cannot make a new event history in {}: {}", directory_.string(), std::strerror(errno));
        return false;
    }
    // Locked while nobody knows its name: a process that opens the history right after the rename
    // waits here instead of reading or appending in between.
    bool ok = flock(fd.get(), LOCK_EX) == 0 && writeWholeAt(fd.get(), frames, 0);
    if (!ok)
        why = fmt::format("cannot write the event history {}: {}", temporary, std::strerror(errno));
    // Synced before the rename, so that after a crash the history's name does not lead to a file
    // whose text never reached the disk.
    if (ok && fsync(fd.get()) != 0) {
        why = fmt::format("cannot write the event history {} durably: {}", temporary, std::strerror(errno));
        ok = false;
    }
    if (ok && rename(temporary.c_str(), path_.c_str()) != 0) {
        why = fmt::format("cannot replace the event history {}: {}", path_.string(), std::strerror(errno));
        ok = false;
    }
    if (!ok) {
        unlink(temporary.c_str());
        return false;
    }
    // From here on appends go to the new file, whose lock is already held.
    fd_ = std::move(fd);
    end_ = frames.size();
    // The rename has taken effect by now: a false from here still leaves the new file in place.
    return syncFolder(directory_, why);
}

} // namespace krvadm

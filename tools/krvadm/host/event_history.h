// The history of an adapter's events, kept on the host because reading the
// adapter's event buffer empties it: every read of the buffer by any
// command, and every port event the recorder hears, is appended with its
// time and the port counters read at that moment, so that a later command
// still shows it. One file per adapter, named by its node WWN (a
// renumbering does not mix adapters), in the state directory.
//
// The file is a sequence of frames: a header (a mark, the payload's length
// and checksum, and a checksum of the header itself) and a JSON payload.
// Appends are made under an exclusive lock on the file, each with one
// write, and synced; a frame cut short at the end is a writer killed
// mid-write (a torn tail, dropped on the next append), anything else that
// does not check is damage: the file is then refused, and left as it is.
// Bounded: when an append would take the file past its limit (1 MiB, or
// KRVADM_EVENT_HISTORY_BYTES), the oldest frames go, so that half of it is
// left, in a fresh file that replaces the old one whole.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/descriptor.h"

namespace krvadm {

using HistoryWwn = std::array<uint8_t, 8>;

struct HistoryEvent {
    std::string kind;                 // the event token: link_down, rscn, ...
    std::optional<uint32_t> port;     // the adapter's port, where known
    std::optional<uint32_t> portFcId; // the port identifier the event names
};

// A port as read at an entry's time: its state and counters (by the keys
// krvadm shows them under; a counter the adapter does not keep is absent).
struct HistoryPort {
    uint32_t port = 0;
    std::string state;
    std::vector<std::pair<std::string, int64_t>> counters;
};

struct HistoryEntry {
    int64_t timeMs = 0;   // milliseconds since the epoch, UTC
    std::string source;   // what read it: "ports", "events --follow", ...
    std::vector<HistoryEvent> events;
    std::vector<HistoryPort> ports;
};

constexpr std::size_t kDefaultHistoryLimit = 1u << 20;

// The history of one adapter, opened and locked exclusively for the
// object's life: other processes wait for it.
class EventHistory {
  public:
    // Nothing, with `why` said (the file's name and what to do), when the
    // state directory or the file cannot be used: damaged, another user's,
    // open to others, a link or not a regular file.
    static std::optional<EventHistory> open(const HistoryWwn &node, std::string &why);
    // The same, in `directory`.
    static std::optional<EventHistory> openIn(const std::filesystem::path &directory, const HistoryWwn &node,
                                              std::string &why);

    const std::vector<HistoryEntry> &entries() const { return entries_; }
    const std::filesystem::path &path() const { return path_; }
    // The file's frames as they stand, for a support archive.
    std::string text() const;
    // Appends `entry` durably; false, with `why` said, when it could not.
    bool append(const HistoryEntry &entry, std::string &why);

  private:
    EventHistory() = default;
    bool load(std::string &why);
    bool replace(const std::string &frames, std::string &why);

    std::filesystem::path directory_, path_;
    korvan::Descriptor fd_;
    std::vector<HistoryEntry> entries_;
    std::vector<std::string> frames_; // each entry's frame, as in the file
    std::size_t end_ = 0;             // the end of the last whole frame
    std::size_t limit_ = kDefaultHistoryLimit;
};

// The history's limit in bytes: KRVADM_EVENT_HISTORY_BYTES (4 KiB to
// 64 MiB), else 1 MiB; `why` says when the variable is malformed.
std::size_t historyLimit(std::string &why);

// The entries as a JSON array, each as its frame holds it (for a support
// archive).
std::string historyJson(const std::vector<HistoryEntry> &entries);

// A frame of `entry`, as append writes it (for tests that make files).
std::string historyFrame(const HistoryEntry &entry);

} // namespace krvadm

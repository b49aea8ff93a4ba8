// The saved state of one world: a file of transactions in the world's own
// state directory, and the lock file beside it that serialises changes
// between processes.
//
//   header       "PQDSIMST", format, the writer's user id, the world's
//                digest and source, checksum
//   transaction  "TXN1", length, sequence number, records, checksum
//   ...
//
// A record is the saved form of one item of one part of one adapter. The
// first transaction holds every record, the whole state; each later one
// the records one change rewrote. A change is one transaction, appended in
// one write under the lock, and read under the lock too: a reader sees it
// whole or not at all. A process killed while appending leaves an
// incomplete transaction at the end, which readers ignore and the next
// writer cuts off. When the appended transactions outgrow the first, the
// whole state is written afresh to a new file that then takes the old
// one's name, so that a process killed meanwhile leaves the old file. The
// state guards against processes killed at any moment, not against the
// host losing power: nothing is synced to the disk.
//
// The lock file also holds, mapped into every process, the count of
// changes written: a process whose count is the one it last read knows,
// without looking at the state file, that nothing changed since.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "state/bytes.h"

namespace pqdsim::state {

struct Record {
    std::string part;
    uint32_t adapter = 0;
    uint32_t item = 0;
    Bytes bytes;
};

// The world a state belongs to.
struct Identity {
    uint64_t world = 0; // digest of the world text
    std::string source; // "built-in world" or the world file
};

class StateFile {
  public:
    // The state of `identity` in the directory `dir` (which must exist).
    StateFile(std::filesystem::path dir, Identity identity);
    ~StateFile();
    StateFile(const StateFile &) = delete;
    StateFile &operator=(const StateFile &) = delete;

    const std::filesystem::path &path() const { return path_; }
    const Identity &identity() const { return identity_; }

    // The lock between processes: exclusive, blocking.
    bool lock(std::string &error);
    void unlock();
    // True when no process wrote to the state since this one last read or
    // wrote it; reading the count takes no lock.
    bool current() const;

    // Reads, under the lock, what was written since the last read, calling
    // `load` for each record of each complete transaction in order, and
    // `whole` before the records of a whole file:
    //   Missing    there is no state yet
    //   Unchanged  nothing new
    //   Added      the records of the transactions appended since
    //   Whole      a new file (the state begun anew or compacted by another
    //              process, or this process's first read): every record
    // Nothing, with `error` naming the file and what to do, when the file
    // is damaged, of another version, world or user, or when `load`
    // refuses a record.
    enum class Read { Missing, Unchanged, Added, Whole };
    std::optional<Read> read(const std::function<void()> &whole, const std::function<bool(const Record &)> &load,
                             std::string &error);

    // Appends one change; the file must have been read.
    bool append(const std::vector<Record> &records, std::string &error);
    // Writes the whole state to a new file in place of the old: `changes`
    // is 0 when the state begins, else the count of changes so far.
    bool rewrite(const std::vector<Record> &records, uint64_t changes, std::string &error);
    // Whether the appended changes have outgrown the whole state.
    bool outgrown() const;
    // Reads the whole file again at the next read (after a failed write,
    // say, that left this process's model ahead of the file).
    void forget() { closeFile(); }

    uint64_t changes() const { return changes_; }
    uint64_t size() const { return size_; }

  private:
    std::optional<Read> readWhole(const std::function<void()> &whole, const std::function<bool(const Record &)> &load,
                                  std::string &error);
    std::optional<Read> readAdded(const std::function<bool(const Record &)> &load, std::string &error);
    bool readTransactions(std::span<const uint8_t> bytes, uint64_t at,
                          const std::function<bool(const Record &)> &load, std::string &error);
    std::string refusal(const std::string &what) const;
    std::string anotherUser(uid_t user) const;
    void closeFile();
    void published();

    std::filesystem::path dir_, path_;
    Identity identity_;
    int lockFd_ = -1;
    uint64_t *written_ = nullptr; // the count of writes, in the lock file, shared
    uint64_t seen_ = 0;           // the count when this process last read or wrote
    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    uint64_t size_ = 0;      // up to the end of the last complete transaction read
    uint64_t wholeSize_ = 0; // up to the end of the first transaction
    uint64_t changes_ = 0;
};

} // namespace pqdsim::state

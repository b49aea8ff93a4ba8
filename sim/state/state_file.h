// The saved state of one world: a file of transactions in the world's own
// state directory, and the lock file beside it that serialises changes
// between processes.
//
//   header       "PQDSIMST", format, the writer's user id, the world's
//                digest and source, checksum
//   transaction  "TXN2", length, sequence number, checksum of these,
//                records, checksum of it all
//   ...
//
// A record is the saved form of one item of one part of one adapter. The
// first transaction holds every record, the whole state; each later one
// the records one change rewrote, numbered one after the one before. A
// change is one transaction, appended in one write under the lock, and
// read under the lock too: a reader sees it whole or not at all. When the
// appended transactions outgrow the first, the whole state is written
// afresh to a new file that then takes the old one's name, so that a
// process killed meanwhile leaves the old file. The state guards against
// processes killed at any moment, not against the host losing power:
// nothing is synced to the disk.
//
// The lock file also holds, mapped into every process, the count of
// changes written and the committed end: the file (device and inode) and
// the byte its last complete change ends at. A change counts once it is
// written and the end moved past it. Bytes past the committed end are what
// a killed writer left, and the next reader or writer under the lock cuts
// them off; anything wrong before it (a check that fails, a number out of
// order, a file that ends short of it) is damage, and the file is refused
// and left exactly as it is. Without a committed end (a lock file made
// anew) only an incomplete last change counts as a killed writer's.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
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
    // The most bytes the whole state of the world can take; a state file
    // that could not hold the world's state is refused unread.
    uint64_t capacity = 0;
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
    // wrote it; reading the count and end takes no lock.
    bool current() const;

    // Reads, under the lock, what was written since the last read, calling
    // `load` for each record of each committed transaction in order, and
    // `whole` before the records of a whole file:
    //   Missing    there is no state yet
    //   Unchanged  nothing new
    //   Added      the records of the transactions appended since
    //   Whole      a new file (the state begun anew or compacted by another
    //              process, or this process's first read): every record
    // Nothing, with `error` naming the file and what to do, when the file
    // is damaged, of another version, world or user, too large, no regular
    // file of the user's own, or when `load` refuses a record; the file is
    // then left as it is.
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

    // The lock file's shared page.
    struct Shared {
        uint64_t written; // changes written, by any process
        uint64_t device, inode, end; // the committed end
    };

  private:
    std::optional<Read> readWhole(const std::function<void()> &whole, const std::function<bool(const Record &)> &load,
                                  std::string &error);
    std::optional<Read> readAdded(uint64_t fileSize, const std::function<bool(const Record &)> &load,
                                  std::string &error);
    bool readTransactions(std::span<const uint8_t> bytes, uint64_t at, bool first,
                          const std::function<bool(const Record &)> &load, std::string &error);
    bool cutTornTail(uint64_t fileSize, std::string &error);
    std::optional<uint64_t> committedEnd() const;
    void publish(bool counted);
    bool stillNamed(std::string &error) const;
    uint64_t largest() const;
    std::string refusal(const std::string &what) const;
    std::string anotherUser(uid_t user) const;
    void closeFile();

    std::filesystem::path dir_, path_;
    Identity identity_;
    int lockFd_ = -1;
    bool locked_ = false;
    Shared *shared_ = nullptr; // in the lock file
    uint64_t seen_ = 0;        // the count when this process last read or wrote
    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    uint64_t size_ = 0;      // up to the end of the last committed transaction read
    uint64_t wholeSize_ = 0; // up to the end of the first transaction
    uint64_t changes_ = 0;
};

} // namespace pqdsim::state

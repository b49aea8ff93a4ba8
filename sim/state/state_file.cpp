/*
 * Keeps state in a file made of a header and a run of checksummed transactions, whose records the
 * caller loads. A caller takes the lock, reads to catch up with other processes, then appends a
 * change or, once the file has outgrown its first transaction, rewrites it whole under another
 * name and renames it into place. A counter mapped from the lock file shows without a system call
 * whether anyone has written since the last read. The device and inode show whether the file was
 * replaced, and `size_` marks the end of the last complete transaction.
 */
#include "state/state_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "state/digest.h"
#include "state/write_faults.h"

namespace pqdsim::state {

namespace {

constexpr std::array<uint8_t, 8> kMagic = {'P', 'Q', 'D', 'S', 'I', 'M', 'S', 'T'};
constexpr uint32_t kFormat = 1;
constexpr uint32_t kTransactionMagic = 0x314E5854; // "TXN1"
constexpr std::size_t kTransactionHead = 16;       // magic, length, sequence
constexpr std::size_t kChecksumSize = 8;
constexpr std::size_t kMaxSource = 4096;
// A longer part name fails on reading back, so writers must keep `Record::part` within it.
constexpr std::size_t kMaxPartName = 64;
constexpr uint64_t kMinJournal = 256 * 1024; // appended bytes always allowed before a compaction
constexpr mode_t kFileMode = 0600;
constexpr const char *kStateName = "state";
constexpr const char *kLockName = "lock";
constexpr const char *kNewName = "state.new";

const char *const kBeginAnew = "`krvadm sim reset` begins the state anew from the world";

std::string systemError(const std::filesystem::path &path, const char *what) {
    return path.string() + ": " + what + ": " + std::strerror(errno);
}

// The closing digest covers all bytes before it, and the source is cut because the reader refuses
// a longer one. A source of 10 bytes gives 8 + 4 + 4 + 8 + 4 + 10 = 38 bytes and, with the digest,
// 46.
Bytes header(const Identity &identity) {
    Bytes out;
    ByteWriter w(out);
    w.raw(kMagic);
    w.u32(kFormat);
    w.u32(::geteuid());
    w.u64(identity.world);
    w.text(identity.source.substr(0, kMaxSource));
    w.u64(digest(out));
    return out;
}

// `out` may already hold the header, so the digest starts from `start`. It skips the magic and
// covers length, sequence and body; a body of 20 bytes makes a transaction of 16 + 20 + 8 = 44.
void appendTransaction(Bytes &out, const std::vector<Record> &records, uint64_t sequence) {
    Bytes body;
    ByteWriter b(body);
    for (const Record &r : records) {
        b.text(r.part);
        b.u32(r.adapter);
        b.u32(r.item);
        b.bytes(r.bytes);
    }
    std::size_t start = out.size();
    ByteWriter w(out);
    w.u32(kTransactionMagic);
    w.u32(static_cast<uint32_t>(body.size()));
    w.u64(sequence);
    w.raw(body);
    w.u64(digest(std::span(out).subspan(start + 4)));
}

// pwrite may take only part of the bytes, so the loop goes on behind what was written. A false
// return can leave a partial write, which the caller has to clear away.
bool writeAt(int fd, uint64_t offset, std::span<const uint8_t> bytes) {
    countWrite(fd, offset, bytes);
    while (!bytes.empty()) {
        ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool readAll(int fd, uint64_t offset, Bytes &out) {
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

StateFile::StateFile(std::filesystem::path dir, Identity identity)
    : dir_(std::move(dir)), path_(dir_ / kStateName), identity_(std::move(identity)) {}

StateFile::~StateFile() {
    closeFile();
    if (written_)
        ::munmap(written_, sizeof *written_);
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

// Needs no lock: the counter is read atomically, as other processes change it through their own
// mappings. Without a mapping the answer is false, and `read` looks at the file.
bool StateFile::current() const {
    return fd_ >= 0 && written_ && std::atomic_ref<uint64_t>(*written_).load() == seen_;
}

// Under the lock, after a read or a write of the state.
void StateFile::published() {
    if (written_)
        seen_ = std::atomic_ref<uint64_t>(*written_).load();
}

// The sizes go back to 0 too: `readTransactions` takes a zero `wholeSize_` to mean that the first
// transaction is still to come.
void StateFile::closeFile() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    size_ = wholeSize_ = 0;
}

std::string StateFile::refusal(const std::string &what) const {
    return path_.string() + ": " + what + "; " + kBeginAnew + " (or remove the file)";
}

std::string StateFile::anotherUser(uid_t user) const {
    return path_.string() + ": written by another user (user id " + std::to_string(user) +
           "); the simulator keeps its state only in a directory of the user's own: name one in PQD_SIM_STATE";
}

// The lock is on a file of its own because `rewrite` replaces the state file: a lock on the old
// inode would not keep out a process that opens the new one. The descriptor stays open after
// `unlock` for the next call.
bool StateFile::lock(std::string &error) {
    if (lockFd_ < 0) {
        std::filesystem::path lockPath = dir_ / kLockName;
        lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kFileMode);
        if (lockFd_ < 0) {
            error = systemError(lockPath, "cannot be opened");
            return false;
        }
        // Without the shared count, every call looks at the state file.
        struct stat info {};
        // The file must be long enough before it is mapped, or touching the counter would raise
        // SIGBUS. Growing it fills with zeros, so a new counter starts at 0.
        if (::fstat(lockFd_, &info) == 0 && S_ISREG(info.st_mode) &&
            (info.st_size >= static_cast<off_t>(sizeof *written_) || ::ftruncate(lockFd_, sizeof *written_) == 0)) {
            void *mapped = ::mmap(nullptr, sizeof *written_, PROT_READ | PROT_WRITE, MAP_SHARED, lockFd_, 0);
            written_ = mapped == MAP_FAILED ? nullptr : static_cast<uint64_t *>(mapped);
        }
    }
    while (::flock(lockFd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            error = systemError(dir_ / kLockName, "cannot be locked");
            return false;
        }
    }
    return true;
}

void StateFile::unlock() {
    if (lockFd_ >= 0)
        ::flock(lockFd_, LOCK_UN);
}

std::optional<StateFile::Read> StateFile::read(const std::function<void()> &whole,
                                               const std::function<bool(const Record &)> &load, std::string &error) {
    if (current())
        return Read::Unchanged;
    published();
    struct stat info {};
    if (::lstat(path_.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            error = systemError(path_, "cannot be read");
            return std::nullopt;
        }
        closeFile();
        return Read::Missing;
    }
    // Another inode means that a rewrite has put a new file at the path, and offsets into the old
    // one no longer apply. The same inode with a larger size has only grown, so its tail is
    // enough.
    if (fd_ < 0 || info.st_dev != device_ || info.st_ino != inode_)
        return readWhole(whole, load, error);
    if (static_cast<uint64_t>(info.st_size) > size_)
        return readAdded(load, error);
    return Read::Unchanged;
}

std::optional<StateFile::Read> StateFile::readWhole(const std::function<void()> &whole,
                                                    const std::function<bool(const Record &)> &load,
                                                    std::string &error) {
    closeFile();
    int fd = ::open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        error = systemError(path_, "cannot be opened");
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    fd_ = fd;
    device_ = info.st_dev;
    inode_ = info.st_ino;
    if (!S_ISREG(info.st_mode)) {
        error = refusal("not a regular file");
        return std::nullopt;
    }
    if (info.st_uid != ::geteuid()) {
        error = anotherUser(info.st_uid);
        return std::nullopt;
    }
    Bytes bytes(static_cast<std::size_t>(info.st_size));
    if (!readAll(fd_, 0, bytes)) {
        error = systemError(path_, "cannot be read");
        return std::nullopt;
    }
    ByteReader r(bytes);
    std::array<uint8_t, kMagic.size()> magic{};
    r.raw(magic);
    uint32_t format = r.u32(), writer = r.u32();
    uint64_t world = r.u64();
    std::string source = r.text(kMaxSource);
    std::size_t headerSize = r.position();
    uint64_t checksum = r.u64();
    if (!r.ok() || magic != kMagic) {
        error = refusal("damaged (not a state file of the simulated adapters)");
        return std::nullopt;
    }
    // Tested before the digest, so that a file of another format is reported as such and not as
    // damaged.
    if (format != kFormat) {
        error = refusal("written by another version of the simulator (state format " + std::to_string(format) +
                        ", this one reads " + std::to_string(kFormat) + ")");
        return std::nullopt;
    }
    if (writer != ::geteuid()) {
        error = anotherUser(writer);
        return std::nullopt;
    }
    if (digest(std::span(bytes).first(headerSize)) != checksum) {
        error = refusal("damaged (its header fails its check)");
        return std::nullopt;
    }
    if (world != identity_.world) {
        error = refusal("the state of another world (" + source + ")");
        return std::nullopt;
    }
    uint64_t start = r.position();
    size_ = start;
    // Called once the header is accepted and before the first record is loaded, so a file refused
    // for its header never gets this far.
    whole();
    if (!readTransactions(std::span(bytes).subspan(start), start, load, error))
        return std::nullopt;
    // `rewrite` puts a transaction right behind the header, so a file without a complete one is
    // not a valid empty state.
    if (size_ == start) {
        error = refusal("damaged (it holds no state)");
        return std::nullopt;
    }
    return Read::Whole;
}

std::optional<StateFile::Read> StateFile::readAdded(const std::function<bool(const Record &)> &load,
                                                    std::string &error) {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        error = systemError(path_, "cannot be read");
        return std::nullopt;
    }
    Bytes bytes(static_cast<std::size_t>(info.st_size) - size_);
    if (!readAll(fd_, size_, bytes)) {
        error = systemError(path_, "cannot be read");
        return std::nullopt;
    }
    uint64_t before = size_;
    if (!readTransactions(bytes, size_, load, error))
        return std::nullopt;
    // The tail may have been just an incomplete transaction, now cut off; then nothing was loaded.
    return size_ == before ? Read::Unchanged : Read::Added;
}

// The complete transactions of `bytes`, which start at offset `at` of the
// file. An incomplete one at the end is what a killed writer left: it is
// cut off, as the lock is held.
bool StateFile::readTransactions(std::span<const uint8_t> bytes, uint64_t at,
                                 const std::function<bool(const Record &)> &load, std::string &error) {
    std::size_t pos = 0;
    while (bytes.size() - pos >= kTransactionHead + kChecksumSize) {
        ByteReader head(bytes.subspan(pos, kTransactionHead));
        uint32_t magic = head.u32();
        // Held in 64 bits, so that adding head and checksum to a length near the 32-bit limit
        // cannot wrap.
        uint64_t length = head.u32();
        uint64_t sequence = head.u64();
        uint64_t whole = kTransactionHead + length + kChecksumSize;
        if (magic != kTransactionMagic) {
            error = refusal("damaged (no transaction at byte " + std::to_string(at + pos) + ")");
            return false;
        }
        // With 30 bytes left of a 44-byte transaction the head can be read but the rest is not
        // there: the loop ends and the cut below removes the 30 bytes.
        if (bytes.size() - pos < whole)
            break;
        ByteReader sum(bytes.subspan(pos + kTransactionHead + length, kChecksumSize));
        if (digest(bytes.subspan(pos + 4, kTransactionHead - 4 + length)) != sum.u64()) {
            error = refusal("damaged (the transaction at byte " + std::to_string(at + pos) + " fails its check)");
            return false;
        }
        ByteReader body(bytes.subspan(pos + kTransactionHead, length));
        // Records are loaded only after the digest matches, but a record that fails here leaves
        // those before it loaded.
        while (body.ok() && !body.done()) {
            Record record;
            record.part = body.text(kMaxPartName);
            record.adapter = body.u32();
            record.item = body.u32();
            record.bytes = body.bytes(length);
            if (!body.ok() || !load(record)) {
                error = refusal("damaged (a record of part \"" + record.part + "\" of adapter " +
                                std::to_string(record.adapter) + " in the transaction at byte " +
                                std::to_string(at + pos) + " does not read back)");
                return false;
            }
        }
        pos += whole;
        size_ = at + pos;
        // The first transaction is the whole state from the last rewrite; its end is what
        // `outgrown` measures from.
        if (wholeSize_ == 0)
            wholeSize_ = size_;
        changes_ = sequence;
    }
    if (pos < bytes.size() && ::ftruncate(fd_, static_cast<off_t>(size_)) != 0) {
        error = systemError(path_, "cannot be cut back to its last complete change");
        return false;
    }
    return true;
}

bool StateFile::append(const std::vector<Record> &records, std::string &error) {
    if (fd_ < 0) {
        error = path_.string() + ": not open";
        return false;
    }
    Bytes transaction;
    appendTransaction(transaction, records, changes_ + 1);
    if (!writeAt(fd_, size_, transaction)) {
        // The message is made before the file is cut back, as ftruncate may change errno. `size_`
        // and `changes_` have not moved, so the next append starts at the same place.
        error = systemError(path_, "cannot be written");
        (void)!::ftruncate(fd_, static_cast<off_t>(size_));
        return false;
    }
    size_ += transaction.size();
    ++changes_;
    // fetch_add returns the old value: from 7 the counter and `seen_` both become 8. This process
    // then stays current, while the others see a changed counter and read.
    if (written_)
        seen_ = std::atomic_ref<uint64_t>(*written_).fetch_add(1) + 1;
    return true;
}

// Writes the header and one transaction with the full state beside the old file. The rename swaps
// them in one step, so a process killed on the way leaves either the old file or the new one at
// the path, never a mixture. `changes` becomes the sequence that later appends count on from.
bool StateFile::rewrite(const std::vector<Record> &records, uint64_t changes, std::string &error) {
    std::filesystem::path fresh = dir_ / kNewName;
    Bytes bytes = header(identity_);
    appendTransaction(bytes, records, changes);
    int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0) {
        error = systemError(fresh, "cannot be made");
        return false;
    }
    bool written = writeAt(fd, 0, bytes);
    ::close(fd);
    countWrite(-1, 0, {});
    if (!written || ::rename(fresh.c_str(), path_.c_str()) != 0) {
        error = systemError(written ? path_ : fresh, "cannot be written");
        ::unlink(fresh.c_str());
        return false;
    }
    // The old descriptor still refers to the replaced file, so appends through it would be lost.
    closeFile();
    fd_ = ::open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
        error = systemError(path_, "cannot be opened");
        closeFile();
        return false;
    }
    device_ = info.st_dev;
    inode_ = info.st_ino;
    size_ = wholeSize_ = bytes.size();
    changes_ = changes;
    if (written_)
        seen_ = std::atomic_ref<uint64_t>(*written_).fetch_add(1) + 1;
    return true;
}

// Compares the bytes appended since the last rewrite with the larger of 256 KiB and twice the
// first part: at 100 KiB the limit is 256 KiB, at 1 MiB it is 2 MiB. Rewrites thus stay rare for
// small and large states alike.
bool StateFile::outgrown() const { return size_ - wholeSize_ > std::max(kMinJournal, 2 * wholeSize_); }

} // namespace pqdsim::state

/*
 * Keeps one world's state as a journal that several processes read and extend. A change runs
 * lock(), read() to catch up with the others, append() or, to compact, rewrite(), then unlock().
 * read() compares the file now under the name with the one held open and goes to readWhole() or
 * readAdded(), which both pass their bytes to readTransactions(). size_ is how far this process
 * has read, the shared page how far changes are committed, and publish() sets the page from this
 * process's view. After closeFile() the next read starts from the header again.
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
#include "state/own_file.h"
#include "state/write_faults.h"

namespace pqdsim::state {

namespace {

constexpr std::array<uint8_t, 8> kMagic = {'P', 'Q', 'D', 'S', 'I', 'M', 'S', 'T'};
// 3: the boot and the power cuts are parts of their own; the flash no longer
// keeps the running version. 4: the board keeps when a restart began, the
// statistics since when a port's load counts.
constexpr uint32_t kFormat = 4;
constexpr uint32_t kTransactionMagic = 0x324E5854; // "TXN2"
constexpr std::size_t kChecksumSize = 8;
constexpr std::size_t kTransactionHead = 16 + kChecksumSize; // magic, length, sequence, their checksum
constexpr std::size_t kMaxSource = 4096;
// Besides the source, the header's fields take 32 bytes and the length saved before the source,
// which fit in the 64. With the longest source the bound is 4160 bytes.
constexpr std::size_t kMaxHeader = 64 + kMaxSource;
constexpr std::size_t kMaxPartName = 64;
constexpr uint64_t kMinJournal = 256 * 1024; // appended bytes always allowed before a compaction
constexpr const char *kStateName = "state";
// A file of its own, because rewrite() replaces the state file: a flock stays with the file it was
// taken on, so holders of the old and the new state file would not exclude each other.
constexpr const char *kLockName = "lock";
constexpr const char *kNewName = "state.new";

const char *const kBeginAnew = "`krvadm sim reset` begins the state anew from the world";

std::string systemError(const std::filesystem::path &path, const char *what) {
    return path.string() + ": " + what + ": " + std::strerror(errno);
}

std::string at(uint64_t offset) { return " at byte " + std::to_string(offset); }

// The source is cut to the limit readWhole() reads it with, so a long one cannot make the header
// unreadable. The checksum covers all that stands before it.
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

void appendTransaction(Bytes &out, const std::vector<Record> &records, uint64_t sequence) {
    Bytes body;
    ByteWriter b(body);
    for (const Record &r : records) {
        b.text(r.part);
        b.u32(r.adapter);
        b.u32(r.item);
        b.bytes(r.bytes);
    }
    // rewrite() passes a buffer that already holds the header, so both checksums count from here
    // and not from the start of the buffer.
    std::size_t start = out.size();
    ByteWriter w(out);
    w.u32(kTransactionMagic);
    w.u32(static_cast<uint32_t>(body.size()));
    w.u64(sequence);
    // The head has its own checksum, over its first 16 bytes, so that a reader can check the
    // length before using it to find the end. The closing checksum covers head, this checksum and
    // body: a body of 100 bytes makes a transaction of 24 + 100 + 8 = 132.
    w.u64(digest(std::span(out).subspan(start)));
    w.raw(body);
    w.u64(digest(std::span(out).subspan(start)));
}

bool writeAt(int fd, uint64_t offset, std::span<const uint8_t> bytes) {
    // Asked once for the whole write, not for each pwrite, so a write the system splits still
    // counts as one.
    if (!countWrite(fd, offset, bytes))
        return false;
    while (!bytes.empty()) {
        ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A pwrite that returns 0 sets no errno, but the callers build their message from it.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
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
        // The end of the file before `out` is full is a failure too: the size was taken earlier,
        // and a partly filled buffer must not be parsed.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Atomic because other processes map the same page and current() reads it without the lock. The
// const_cast is there because atomic_ref<uint64_t> takes a non-const reference; a load writes
// nothing.
uint64_t load(const uint64_t &field) { return std::atomic_ref<uint64_t>(const_cast<uint64_t &>(field)).load(); }
void store(uint64_t &field, uint64_t value) { std::atomic_ref<uint64_t>(field).store(value); }

} // namespace

// path_ is built from dir_, not from the moved-from parameter, which relies on dir_ being declared
// before path_. No file is opened until lock() or read().
StateFile::StateFile(std::filesystem::path dir, Identity identity)
    : dir_(std::move(dir)), path_(dir_ / kStateName), identity_(std::move(identity)) {}

StateFile::~StateFile() {
    closeFile();
    if (shared_)
        ::munmap(shared_, sizeof *shared_);
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

std::optional<uint64_t> StateFile::committedEnd() const {
    // The end counts only for the file it was published for. If a process is killed between the
    // rename in rewrite() and its publish(), the page still names the old inode, and the new file
    // is read without a committed end.
    if (!shared_ || fd_ < 0 || load(shared_->device) != device_ || load(shared_->inode) != inode_)
        return std::nullopt;
    return load(shared_->end);
}

bool StateFile::current() const {
    // The count alone does not decide: the end must be known for the file held open and equal
    // size_. An unknown end compares unequal, so without the shared page this is false and the
    // caller goes to read().
    return shared_ && load(shared_->written) == seen_ && committedEnd() == size_;
}

// Under the lock, after a read or a write of the state: the committed end
// is where this process's view ends; a write counts one more change.
void StateFile::publish(bool counted) {
    if (!shared_)
        return;
    store(shared_->device, device_);
    store(shared_->inode, inode_);
    store(shared_->end, size_);
    // The count moves after the end. A read takes the count over without raising it, so that
    // reading does not make other processes believe there is something new.
    seen_ = counted ? std::atomic_ref<uint64_t>(shared_->written).fetch_add(1) + 1 : load(shared_->written);
}

void StateFile::closeFile() {
    if (fd_ >= 0)
        ::close(fd_);
    // With fd_ at -1 the next read() takes the whole file, and a wholeSize_ of 0 lets readWhole()
    // notice a file without any transaction.
    fd_ = -1;
    size_ = wholeSize_ = 0;
}

// Just before outgrown() turns true the changes may take twice the whole state, so the file three
// times; the fourth capacity leaves room for the change that crosses the line.
uint64_t StateFile::largest() const { return kMaxHeader + kMinJournal + 4 * identity_.capacity; }

std::string StateFile::refusal(const std::string &what) const {
    return path_.string() + ": " + what + "; " + kBeginAnew + " (or remove the file)";
}

std::string StateFile::anotherUser(uid_t user) const {
    return path_.string() + ": written by another user (user id " + std::to_string(user) +
           "); the simulator keeps its state only in a directory of the user's own: name one in PQD_SIM_STATE";
}

bool StateFile::lock(std::string &error) {
    // Opened and mapped once, then kept until the destructor; later calls only take the flock. A
    // page newly made by ftruncate is all zeros and so names no state file yet.
    if (lockFd_ < 0) {
        struct stat info {};
        bool missing = false;
        lockFd_ = openOwnFile(dir_ / kLockName, O_RDWR | O_CREAT, info, missing, error);
        if (lockFd_ < 0)
            return false;
        // Without the shared page, every call looks at the state file.
        if (info.st_size >= static_cast<off_t>(sizeof *shared_) || ::ftruncate(lockFd_, sizeof *shared_) == 0) {
            void *mapped = ::mmap(nullptr, sizeof *shared_, PROT_READ | PROT_WRITE, MAP_SHARED, lockFd_, 0);
            shared_ = mapped == MAP_FAILED ? nullptr : static_cast<Shared *>(mapped);
        }
    }
    // flock can be interrupted by a signal while it waits; that is no failure, so it is tried
    // again.
    while (::flock(lockFd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            error = systemError(dir_ / kLockName, "cannot be locked");
            return false;
        }
    }
    locked_ = true;
    return true;
}

void StateFile::unlock() {
    if (lockFd_ >= 0)
        ::flock(lockFd_, LOCK_UN);
    locked_ = false;
}

std::optional<StateFile::Read> StateFile::read(const std::function<void()> &whole,
                                               const std::function<bool(const Record &)> &load, std::string &error) {
    struct stat named {};
    // Looks at the name, not at the open descriptor: after a compaction elsewhere the descriptor
    // still leads to the old file, which no longer grows.
    if (::lstat(path_.c_str(), &named) != 0) {
        if (errno != ENOENT) {
            error = systemError(path_, "cannot be looked at");
            return std::nullopt;
        }
        closeFile();
        return Read::Missing;
    }
    // Replaced (begun anew, compacted) by another process, or never read.
    if (fd_ < 0 || named.st_dev != device_ || named.st_ino != inode_)
        return readWhole(whole, load, error);
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        error = systemError(path_, "cannot be looked at");
        return std::nullopt;
    }
    auto fileSize = static_cast<uint64_t>(info.st_size);
    // Committed bytes are never taken back within one file, so a file or an end below size_ means
    // something was lost. An unknown end is passed over here.
    if (fileSize < size_ || committedEnd().value_or(size_) < size_) {
        error = refusal("damaged (cut short: it ends" + at(fileSize) + ", and " + std::to_string(size_) +
                        " bytes of it were read before)");
        closeFile();
        return std::nullopt;
    }
    // With a known end, bytes past it are not even read: at size_ 1000, end 1000 and file size
    // 1200 the result is Unchanged, and under the lock the 200 bytes are cut off below.
    std::optional<Read> read = committedEnd().value_or(fileSize) > size_ ? readAdded(fileSize, load, error)
                                                                        : std::optional(Read::Unchanged);
    if (read && !cutTornTail(fileSize, error))
        return std::nullopt;
    // Also fills in the end when the lock file was made anew, so later readers again know where
    // the committed changes stop.
    if (read)
        publish(false);
    return read;
}

std::optional<StateFile::Read> StateFile::readWhole(const std::function<void()> &whole,
                                                    const std::function<bool(const Record &)> &load,
                                                    std::string &error) {
    closeFile();
    struct stat info {};
    bool missing = false;
    int fd = openOwnFile(path_, O_RDWR, info, missing, error);
    if (fd < 0) {
        if (missing)
            return Read::Missing;
        // `info` starts zeroed, so a failure before it was filled in does not pass for a regular
        // file, and the error already set is kept.
        if (S_ISREG(info.st_mode) && info.st_uid != ::geteuid())
            error = anotherUser(info.st_uid);
        return std::nullopt;
    }
    fd_ = fd;
    device_ = info.st_dev;
    inode_ = info.st_ino;
    auto fileSize = static_cast<uint64_t>(info.st_size);
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (fileSize > largest()) {
        error = refusal("larger (" + std::to_string(fileSize) + " bytes) than the state of this world can be (" +
                        std::to_string(largest()) + " bytes at most); it was not read");
        closeFile();
        return std::nullopt;
    }
    Bytes bytes(static_cast<std::size_t>(fileSize));
    if (!readAll(fd_, 0, bytes)) {
        error = systemError(path_, "cannot be read");
        closeFile();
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
    std::string wrong;
    // The order decides the message. Magic and format come before the checksum, since another
    // format may lay out its header differently and should be reported as such, not as damage. The
    // checksum comes before user and world, which mean something only in an intact header.
    if (magic != kMagic)
        wrong = refusal("damaged (not a state file of the simulated adapters)");
    else if (bytes.size() < kMagic.size() + sizeof format)
        wrong = refusal("damaged (cut short in its header)");
    else if (format != kFormat)
        wrong = refusal("written by another version of the simulator (state format " + std::to_string(format) +
                        ", this one reads " + std::to_string(kFormat) + ")");
    else if (!r.ok())
        wrong = refusal("damaged (cut short in its header)");
    else if (digest(std::span(bytes).first(headerSize)) != checksum)
        wrong = refusal("damaged (its header fails its check)");
    else if (writer != ::geteuid())
        wrong = anotherUser(writer);
    else if (world != identity_.world)
        wrong = refusal("the state of another world (" + source + ")");
    if (!wrong.empty()) {
        error = wrong;
        closeFile();
        return std::nullopt;
    }
    uint64_t start = r.position();
    // From here on `whole` and some records may have reached the caller although the read fails in
    // the end. Each failure below closes the file, so the next read calls `whole` again and starts
    // over.
    size_ = start;
    whole();
    if (!readTransactions(std::span(bytes).subspan(start), start, true, load, error) ||
        !cutTornTail(fileSize, error)) {
        closeFile();
        return std::nullopt;
    }
    // The loop over the transactions also succeeds on no bytes at all; only a first transaction
    // sets wholeSize_.
    if (wholeSize_ == 0) {
        error = refusal("damaged (it holds no state: it ends after its header)");
        closeFile();
        return std::nullopt;
    }
    publish(false);
    return Read::Whole;
}

std::optional<StateFile::Read> StateFile::readAdded(uint64_t fileSize, const std::function<bool(const Record &)> &load,
                                                    std::string &error) {
    if (fileSize > largest()) {
        error = refusal("larger (" + std::to_string(fileSize) + " bytes) than the state of this world can be");
        closeFile();
        return std::nullopt;
    }
    // read() has refused a file shorter than size_, so the difference cannot wrap.
    Bytes bytes(static_cast<std::size_t>(fileSize - size_));
    if (!readAll(fd_, size_, bytes)) {
        error = systemError(path_, "cannot be read");
        closeFile();
        return std::nullopt;
    }
    uint64_t before = size_;
    if (!readTransactions(bytes, size_, false, load, error)) {
        closeFile();
        return std::nullopt;
    }
    // Without a committed end the added bytes may be just one incomplete transaction, which leaves
    // size_ where it was.
    return size_ == before ? Read::Unchanged : Read::Added;
}

// The committed transactions of `bytes`, which start at offset `at` of the
// file (`first`: the whole state's, which no writer leaves incomplete).
// They end at the committed end when the lock file knows it; without it,
// at an incomplete transaction at the end of the file.
bool StateFile::readTransactions(std::span<const uint8_t> bytes, uint64_t at, bool first,
                                 const std::function<bool(const Record &)> &load, std::string &error) {
    std::optional<uint64_t> end = committedEnd();
    if (end && *end > at + bytes.size()) {
        error = refusal("damaged (cut short: it ends" + ::pqdsim::state::at(at + bytes.size()) +
                        ", its changes reach byte " + std::to_string(*end) + ")");
        return false;
    }
    // For example, from offset 4000 with 1300 bytes and a committed end of 5000, 1000 bytes are
    // parsed and the last 300 ignored.
    std::size_t limit = end ? static_cast<std::size_t>(*end - at) : bytes.size();
    auto damaged = [&](std::size_t pos, const std::string &what) {
        error = refusal("damaged (" + what + ::pqdsim::state::at(at + pos) + ")");
        return false;
    };
    std::size_t pos = 0;
    while (pos < limit) {
        // Breaking off leaves size_ after the last complete transaction, which is where
        // cutTornTail() then cuts.
        bool mustBeWhole = first || end; // else an incomplete one is a killed writer's
        if (limit - pos < kTransactionHead) {
            if (mustBeWhole)
                return damaged(pos, "cut short in the transaction");
            break;
        }
        ByteReader head(bytes.subspan(pos, kTransactionHead));
        uint32_t magic = head.u32();
        uint64_t length = head.u32();
        uint64_t sequence = head.u64();
        if (magic != kTransactionMagic)
            return damaged(pos, "no transaction");
        // Checked before the length is used: otherwise a damaged length could point past the end
        // and pass for an incomplete change, to be cut off instead of refused.
        if (digest(bytes.subspan(pos, kTransactionHead - kChecksumSize)) != head.u64())
            return damaged(pos, "the head of the transaction fails its check");
        uint64_t whole = kTransactionHead + length + kChecksumSize;
        if (limit - pos < whole) {
            if (mustBeWhole)
                return damaged(pos, "cut short in the transaction");
            break;
        }
        ByteReader sum(bytes.subspan(pos + kTransactionHead + length, kChecksumSize));
        if (digest(bytes.subspan(pos, kTransactionHead + length)) != sum.u64())
            return damaged(pos, "the transaction fails its check");
        // The first transaction may carry any number, since a compacted file goes on counting:
        // written with 57, it must be followed by 58.
        if (!first && sequence != changes_ + 1)
            return damaged(pos, "change " + std::to_string(sequence) + " after change " + std::to_string(changes_));
        ByteReader body(bytes.subspan(pos + kTransactionHead, length));
        while (body.ok() && !body.done()) {
            Record record;
            record.part = body.text(kMaxPartName);
            record.adapter = body.u32();
            record.item = body.u32();
            // No byte string in a record can be longer than the body that holds it, so the body's
            // length is the limit.
            record.bytes = body.bytes(length);
            if (!body.ok() || !load(record))
                return damaged(pos, "a record of part \"" + record.part + "\" of adapter " +
                                        std::to_string(record.adapter) + " does not read back, in the transaction");
        }
        // Moved on only after all records of the transaction were accepted.
        pos += whole;
        size_ = at + pos;
        if (first)
            wholeSize_ = size_;
        changes_ = sequence;
        first = false;
    }
    return true;
}

// What a killed writer left past the committed end, cut off under the
// lock (a reader without it leaves it: it may be a change being written).
bool StateFile::cutTornTail(uint64_t fileSize, std::string &error) {
    // Under the lock nobody can be in the middle of a write, so bytes past size_ have no owner
    // left. Where they are an unfinished change, a later append must not leave part of them behind
    // its own end.
    if (locked_ && fileSize > size_ && ::ftruncate(fd_, static_cast<off_t>(size_)) != 0) {
        error = systemError(path_, "cannot be cut back to its last complete change");
        closeFile();
        return false;
    }
    return true;
}

// Whether the name still holds the file this process reads (another
// process killed as it compacted leaves a new file no count announced).
bool StateFile::stillNamed(std::string &error) const {
    struct stat named {};
    if (fd_ >= 0 && ::lstat(path_.c_str(), &named) == 0 && named.st_dev == device_ && named.st_ino == inode_)
        return true;
    error = path_.string() + ": replaced by another process meanwhile; the change is lost";
    return false;
}

bool StateFile::append(const std::vector<Record> &records, std::string &error) {
    if (!stillNamed(error))
        return false;
    struct stat info {};
    // Looks at the size again right before writing, so that the new transaction begins at the end
    // of the file and no older bytes remain after it.
    if (::fstat(fd_, &info) != 0 || !cutTornTail(static_cast<uint64_t>(info.st_size), error)) {
        error = error.empty() ? systemError(path_, "cannot be looked at") : error;
        return false;
    }
    Bytes transaction;
    appendTransaction(transaction, records, changes_ + 1);
    if (!writeAt(fd_, size_, transaction)) {
        // The message comes first, as the ftruncate after it may change errno. size_, changes_ and
        // the shared end stay as they were, so bytes that could not be cut off still lie past the
        // committed end.
        error = systemError(path_, "cannot be written");
        (void)!::ftruncate(fd_, static_cast<off_t>(size_));
        return false;
    }
    // The bytes are in the file before the end moves. A writer killed in between leaves a complete
    // transaction past the committed end, which the next one under the lock cuts off: the change
    // did not happen.
    size_ += transaction.size();
    ++changes_;
    publish(true);
    return true;
}

bool StateFile::rewrite(const std::vector<Record> &records, uint64_t changes, std::string &error) {
    std::filesystem::path fresh = dir_ / kNewName;
    Bytes bytes = header(identity_);
    appendTransaction(bytes, records, changes);
    // Until the rename the old file keeps its name and content, so a failure up to there loses
    // nothing but the new file.
    int fd = makeFreshFile(fresh, error);
    if (fd < 0)
        return false;
    struct stat info {};
    bool written = writeAt(fd, 0, bytes) && ::fstat(fd, &info) == 0;
    // The rename is the last write: a fault may fall on it too.
    if (!written || !countWrite(-1, 0, {}) || ::rename(fresh.c_str(), path_.c_str()) != 0) {
        // errno must be read before close and unlink can change it. The path named is the one
        // whose step failed: the new file while writing, the state file at the rename.
        error = systemError(written ? path_ : fresh, "cannot be written");
        ::close(fd);
        ::unlink(fresh.c_str());
        return false;
    }
    closeFile();
    // The descriptor stays valid across the rename, and the device and inode taken before it still
    // hold, so the file need not be opened or read again.
    fd_ = fd;
    device_ = info.st_dev;
    inode_ = info.st_ino;
    size_ = wholeSize_ = bytes.size();
    changes_ = changes;
    publish(true);
    return true;
}

// A whole state of 100 KiB allows 256 KiB of changes, one of 200 KiB allows 400 KiB. The lower
// bound keeps a small state from being rewritten every few changes.
bool StateFile::outgrown() const { return size_ - wholeSize_ > std::max(kMinJournal, 2 * wholeSize_); }

} // namespace pqdsim::state

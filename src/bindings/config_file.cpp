// Reading the driver configuration file and rewriting it through its link.
#include "bindings/config_file.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "bindings/root_confined_path.h"

namespace korvan::cfg {

namespace {

constexpr mode_t kCreatedMode = 0600; // until the file's own attributes are given
constexpr mode_t kLockMode = 0644;
// Every file is opened so that it cannot block (a FIFO planted at its name)
// and cannot become the controlling terminal, and is checked to be a
// regular file before it is used.
constexpr int kSafeOpen = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;

bool isRegular(int fd) {
    struct stat status {};
    return fileSystem().status(fd, status) == 0 && S_ISREG(status.st_mode);
}

// The text of the regular file at `path` (no link), at most kMaxConfigSize
// bytes, read in large blocks; `file` stays open.
bool readRegularFile(const std::string &path, std::string &text, OpenFile &file) {
    FileSystem &fs = fileSystem();
    file = OpenFile(fs.open(path.c_str(), O_RDONLY | kSafeOpen, 0));
    struct stat status {};
    if (!file || fs.status(file.get(), status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::size_t>(status.st_size) > kMaxConfigSize)
        return false;
    // One byte more than the file holds, so that the end shows in one read.
    text.resize(static_cast<std::size_t>(status.st_size) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == text.size()) {
            if (used > kMaxConfigSize)
                return false; // grew past the bound while read
            text.resize(std::min(2 * used, kMaxConfigSize + 1));
        }
        ssize_t n = fs.read(file.get(), text.data() + used, text.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    text.resize(used);
    return true;
}

// Drops from `parts` the first `written` bytes, and the empty parts before
// what is left.
void dropWritten(std::span<iovec> &parts, std::size_t written) {
    while (!parts.empty() && written >= parts.front().iov_len) {
        written -= parts.front().iov_len;
        parts = parts.subspan(1);
    }
    if (!parts.empty()) {
        parts.front().iov_base = static_cast<char *>(parts.front().iov_base) + written;
        parts.front().iov_len -= written;
    }
}

// Writes the pieces in order, in gathered writes of at most kMaxWriteParts
// pieces each, taking up interrupted and partial writes; what stays of the
// old text is written from where it is, never copied.
bool writePieces(int fd, std::span<const std::string_view> pieces) {
    std::array<iovec, kMaxWriteParts> batch;
    while (!pieces.empty()) {
        std::size_t count = std::min(pieces.size(), batch.size());
        for (std::size_t i = 0; i < count; ++i)
            batch[i] = iovec{const_cast<char *>(pieces[i].data()), pieces[i].size()};
        pieces = pieces.subspan(count);
        std::span<iovec> left(batch.data(), count);
        dropWritten(left, 0);
        while (!left.empty()) {
            ssize_t n = fileSystem().write(fd, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            dropWritten(left, static_cast<std::size_t>(n));
        }
    }
    return true;
}

void syncDirectory(const std::string &path) {
    OpenFile dir(fileSystem().open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (dir)
        fileSystem().sync(dir.get()); // the renames reach the disk; nothing to undo when it fails
}

// The link's target, when it is at most kLinkTargetMax characters.
std::optional<std::string> usableTarget(const std::string &link) {
    auto target = linkContent(link, kLinkTargetMax);
    if (!target || target->empty())
        return std::nullopt;
    return target;
}

// Waits for the editors' lock beside the link, which must be a regular file
// (a FIFO or a directory at its name is no lock).
OpenFile takeLock(const std::string &link) {
    FileSystem &fs = fileSystem();
    std::string path = link + std::string(kLockSuffix);
    OpenFile fd(fs.open(path.c_str(), O_RDONLY | O_CREAT | kSafeOpen, kLockMode));
    if (!fd || !isRegular(fd.get()) || fs.lock(fd.get()) != 0)
        return OpenFile();
    return fd;
}

} // namespace

std::optional<std::string> readConfigText() {
    std::string text;
    OpenFile file;
    auto path = resolvedInRoot(kConfigFile);
    if (!path || !readRegularFile(*path, text, file))
        return std::nullopt;
    return text;
}

Rewrite::~Rewrite() {
    if (madeTemporary_)
        fileSystem().unlink(temporary_.c_str());
    if (madeOldCopy_)
        fileSystem().unlink(old_.c_str());
}

bool Rewrite::open() {
    // The link is checked before the lock file is made, so that a regular
    // file in its place leaves the directory as it was; and again under the
    // lock, since another editor may have changed it.
    auto directory = resolvedInRoot(kConfigDirectory);
    if (!directory)
        return false;
    std::string link = *directory + "/" + std::string(kConfigName);
    if (!usableTarget(link))
        return false;
    lock_ = takeLock(link);
    auto linkTarget = lock_ ? usableTarget(link) : std::nullopt;
    auto target = linkTarget ? resolvedFrom(*directory, *linkTarget) : std::nullopt;
    if (!target || !readRegularFile(*target, input_, inputFile_))
        return false;
    target_ = std::move(*target);
    return true;
}

// A new file at `path` with the input's owner, attributes and mode, holding
// the pieces and synced. It is created exclusively (the caller has removed
// whatever stood at the name: a stale file, a planted link), so the write
// goes nowhere else; it is removed again unless the rewrite succeeds.
bool Rewrite::writeFile(const std::string &path, std::span<const std::string_view> pieces, bool &made) {
    FileSystem &fs = fileSystem();
    OpenFile out(fs.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kCreatedMode));
    if (!out)
        return false;
    made = true;
    return fs.keepAttributes(inputFile_.get(), out.get()) == 0 && writePieces(out.get(), pieces) &&
           fs.sync(out.get()) == 0 && out.close();
}

bool Rewrite::commit(std::span<const std::string_view> pieces) {
    if (!inputFile_)
        return false;
    temporary_ = target_;
    temporary_ += kTempSuffix;
    fileSystem().unlink(temporary_.c_str());
    if (!writeFile(temporary_, pieces, madeTemporary_) || !replaceTarget())
        return false;
    madeTemporary_ = madeOldCopy_ = false;
    syncDirectory(target_);
    return true;
}

// F.old gets the old text and F the new one: F.old as a second name of the
// old file, or where the file system has no hard links, as a copy of the
// old text. F itself is only ever replaced by the rename.
bool Rewrite::replaceTarget() {
    FileSystem &fs = fileSystem();
    old_ = target_;
    old_ += kOldSuffix;
    fs.unlink(old_.c_str());
    if (fs.link(target_.c_str(), old_.c_str()) != 0) {
        std::string_view text = input_;
        if (!writeFile(old_, std::span(&text, 1), madeOldCopy_))
            return false;
    }
    return fs.rename(temporary_.c_str(), target_.c_str()) == 0;
}

} // namespace korvan::cfg

/*
 * Imitates POSIX file calls on three tables: names, the nodes they refer to by index, and open
 * descriptions, which refer to nodes as well. Slots are marked free and reused rather than erased.
 * Paths are matched as whole strings, so links, "." and ".." are not resolved on the way. Each
 * file node holds its current text and the text last synced, which lets a caller undo whatever was
 * never synced. Failing calls return -1 with errno set, as the system's own do.
 */
#include "memory_file_system.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korvan::fuzz {

namespace {

constexpr mode_t kModeBits = 07777;
// Descriptor numbers are slot indexes plus 3, clear of the standard streams: slot 0 is descriptor
// 3.
constexpr int kFirstFd = 3;
constexpr const char *kRootDirectory = "/";

// "/etc/d/f" gives "/etc/d"; "/etc", and a path with no slash, give the root.
std::string_view parentOf(std::string_view path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0)
        return kRootDirectory;
    return path.substr(0, slash);
}

int fail(int error) {
    errno = error;
    return -1;
}

// Names are compared here without memcmp, which the fuzzer would take for
// comparisons of the library's own.
uint64_t hashOf(std::string_view path) {
    // 64-bit FNV-1a. It only narrows the search in find, where the texts are still compared.
    uint64_t hash = 14695981039346656037ull;
    for (char c : path)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return hash;
}

bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

} // namespace

MemoryFileSystem::MemoryFileSystem() { clear(); }

// Also makes every open descriptor invalid. The node counter is not reset, so numbers from before
// a clear are not handed out again.
void MemoryFileSystem::clear() {
    for (auto &n : nodes_)
        n.names = 0;
    for (auto &n : names_)
        n.node = -1;
    for (auto &d : open_)
        d.node = -1;
    bind(kRootDirectory, makeNode(S_IFDIR, 0755));
}

// The node returned still counts as free until it is bound to a name, so bind it before making
// another, or both calls may return the same slot.
int MemoryFileSystem::makeNode(mode_t type, mode_t mode) {
    auto free = std::find_if(nodes_.begin(), nodes_.end(), [](const Node &n) { return n.names == 0; });
    if (free == nodes_.end())
        free = nodes_.insert(nodes_.end(), Node{});
    free->type = type;
    free->mode = mode & kModeBits;
    free->uid = 0;
    free->gid = 0;
    free->number = nextNumber_++;
    // A reused slot still holds the contents of its former file; clearing them here is what keeps
    // old text out of the new one.
    free->data.clear();
    free->synced.clear();
    free->attributes.clear();
    return static_cast<int>(free - nodes_.begin());
}

int MemoryFileSystem::find(std::string_view path) const {
    uint64_t hash = hashOf(path);
    // A freed name slot keeps its old path and hash, so the node index has to be checked as well.
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i].node >= 0 && names_[i].hash == hash && sameText(names_[i].path, path))
            return static_cast<int>(i);
    return -1;
}

int MemoryFileSystem::nodeAt(std::string_view path) const {
    int name = find(path);
    return name < 0 ? -1 : names_[static_cast<std::size_t>(name)].node;
}

// Gives `node` the name `path`, in place of what it named.
void MemoryFileSystem::bind(std::string_view path, int node) {
    // Held before the old node is released, so that binding a name to the node it already has does
    // not free that node in between.
    hold(node);
    int existing = find(path);
    if (existing >= 0) {
        release(names_[static_cast<std::size_t>(existing)].node);
        names_[static_cast<std::size_t>(existing)].node = node;
        return;
    }
    auto free = std::find_if(names_.begin(), names_.end(), [](const Name &n) { return n.node < 0; });
    if (free == names_.end())
        free = names_.insert(names_.end(), Name{});
    free->path.assign(path);
    free->hash = hashOf(path);
    free->node = node;
}

// Takes an index into the names, as find returns it, not a node index.
void MemoryFileSystem::unbind(int name) {
    release(names_[static_cast<std::size_t>(name)].node);
    names_[static_cast<std::size_t>(name)].node = -1;
}

bool MemoryFileSystem::parentIsDirectory(std::string_view path) const {
    int parent = nodeAt(parentOf(path));
    return parent >= 0 && node(parent).type == S_IFDIR;
}

void MemoryFileSystem::putDirectory(const std::string &path) {
    if (path.empty() || path == kRootDirectory)
        return;
    // Parents come first: "/etc/d" makes "/etc", then itself. The recursion ends at the root,
    // which clear has made.
    putDirectory(std::string(parentOf(path)));
    int existing = nodeAt(path);
    if (existing < 0 || node(existing).type != S_IFDIR)
        bind(path, makeNode(S_IFDIR, 0755));
}

void MemoryFileSystem::putFile(const std::string &path, std::string_view text, mode_t mode) {
    putDirectory(std::string(parentOf(path)));
    // An existing file is replaced by a new node, not rewritten, so a descriptor open on the old
    // one does not see the new text.
    int file = makeNode(S_IFREG, mode);
    node(file).data.assign(text);
    // The text counts as already on disk, so loseUnsynced returns to it and not to an empty file.
    node(file).synced.assign(text);
    bind(path, file);
}

void MemoryFileSystem::putLink(const std::string &path, std::string_view target) {
    putDirectory(std::string(parentOf(path)));
    int link = makeNode(S_IFLNK, 0777);
    node(link).data.assign(target);
    bind(path, link);
}

std::optional<std::string> MemoryFileSystem::fileText(const std::string &path) const {
    int file = nodeAt(path);
    if (file < 0 || node(file).type != S_IFREG)
        return std::nullopt;
    return node(file).data;
}

// The view points into the node and holds only until the file's text changes or its slot is
// reused. A missing file and an empty one look the same here; fileText tells them apart.
std::string_view MemoryFileSystem::fileView(const std::string &path) const {
    int file = nodeAt(path);
    return file >= 0 && node(file).type == S_IFREG ? std::string_view(node(file).data) : std::string_view();
}

std::map<std::string, char> MemoryFileSystem::listing() const {
    std::map<std::string, char> names;
    for (const auto &n : names_) {
        if (n.node < 0)
            continue;
        mode_t type = node(n.node).type;
        names[n.path] = type == S_IFDIR ? 'd' : type == S_IFLNK ? 'l' : 'f';
    }
    return names;
}

std::map<std::string, std::string> *MemoryFileSystem::attributesOf(const std::string &path) {
    int file = nodeAt(path);
    return file >= 0 && node(file).type == S_IFREG ? &node(file).attributes : nullptr;
}

// Only contents go back: with "ab" synced and "abc" written, "ab" remains. A file created by open
// and never synced becomes empty, while renames and removals stand.
void MemoryFileSystem::loseUnsynced() {
    for (auto &n : nodes_)
        if (n.names > 0 && n.type == S_IFREG)
            n.data = n.synced;
}

void MemoryFileSystem::closeAll() {
    for (auto &d : open_)
        if (d.node >= 0) {
            release(d.node);
            d.node = -1;
        }
}

MemoryFileSystem::Description *MemoryFileSystem::description(int fd) {
    // For a descriptor below 3 this wraps to a huge value, but the test of fd below comes before
    // the index is used.
    std::size_t index = static_cast<std::size_t>(fd - kFirstFd);
    if (fd < kFirstFd || index >= open_.size() || open_[index].node < 0)
        return nullptr;
    return &open_[index];
}

void MemoryFileSystem::fill(const Node &node, struct stat &out) {
    std::memset(&out, 0, sizeof out);
    out.st_mode = node.type | node.mode;
    out.st_size = static_cast<off_t>(node.data.size());
    out.st_uid = node.uid;
    out.st_gid = node.gid;
    out.st_ino = node.number;
    out.st_nlink = 1;
}

int MemoryFileSystem::open(const char *path, int flags, mode_t mode) {
    bool writable = (flags & O_ACCMODE) != O_RDONLY;
    int file = nodeAt(path);
    if (file >= 0) {
        Node &n = node(file);
        // Tested before the node's type, so an exclusive create on a link fails with EEXIST, not
        // ELOOP.
        if ((flags & O_CREAT) && (flags & O_EXCL))
            return fail(EEXIST);
        if (n.type == S_IFLNK)
            return fail(ELOOP); // no link is followed
        if ((flags & O_DIRECTORY) && n.type != S_IFDIR)
            return fail(ENOTDIR);
        if (n.type == S_IFDIR && writable)
            return fail(EISDIR);
        // The synced text stays, so a truncation can still be lost until the next sync.
        if ((flags & O_TRUNC) && writable)
            n.data.clear();
    } else {
        if (!(flags & O_CREAT) || !parentIsDirectory(path))
            return fail(ENOENT);
        file = makeNode(S_IFREG, mode);
        bind(path, file);
    }
    // The descriptor has its own hold on the node, so the file stays readable and writable after
    // its name is removed or replaced, until close.
    hold(file);
    auto free = std::find_if(open_.begin(), open_.end(), [](const Description &d) { return d.node < 0; });
    if (free == open_.end())
        free = open_.insert(open_.end(), Description{});
    *free = Description{file, 0, writable};
    return static_cast<int>(free - open_.begin()) + kFirstFd;
}

int MemoryFileSystem::close(int fd) {
    Description *d = description(fd);
    if (!d)
        return fail(EBADF);
    release(d->node);
    d->node = -1;
    return 0;
}

ssize_t MemoryFileSystem::read(int fd, void *buffer, std::size_t size) {
    Description *d = description(fd);
    if (!d)
        return fail(EBADF);
    const Node &n = node(d->node);
    if (n.type != S_IFREG)
        return fail(EISDIR);
    // With 10 bytes of text and the offset at 8, a read of 4 gives 2, and the next gives 0 for the
    // end of the file.
    std::size_t count = d->offset < n.data.size() ? std::min(size, n.data.size() - d->offset) : 0;
    std::memcpy(buffer, n.data.data() + d->offset, count);
    d->offset += count;
    return static_cast<ssize_t>(count);
}

ssize_t MemoryFileSystem::write(int fd, std::span<const iovec> parts) {
    Description *d = description(fd);
    if (!d || !d->writable)
        return fail(EBADF);
    std::string &text = node(d->node).data;
    std::size_t start = d->offset;
    for (const iovec &part : parts) {
        // Grows the text only as far as this part needs: 4 bytes at offset 2 of a 5-byte text make
        // it 6 long. Any gap before the offset is filled with zero bytes.
        if (text.size() < d->offset + part.iov_len)
            text.resize(d->offset + part.iov_len);
        std::memcpy(text.data() + d->offset, part.iov_base, part.iov_len);
        d->offset += part.iov_len;
    }
    return static_cast<ssize_t>(d->offset - start);
}

// Syncing a directory succeeds and changes nothing, since names are not rolled back.
int MemoryFileSystem::sync(int fd) {
    Description *d = description(fd);
    if (!d)
        return fail(EBADF);
    Node &n = node(d->node);
    if (n.type == S_IFREG)
        n.synced = n.data;
    return 0;
}

int MemoryFileSystem::lock(int fd) { return description(fd) ? 0 : fail(EBADF); }

int MemoryFileSystem::status(int fd, struct stat &out) {
    Description *d = description(fd);
    if (!d)
        return fail(EBADF);
    fill(node(d->node), out);
    return 0;
}

int MemoryFileSystem::linkStatus(const char *path, struct stat &out) {
    int file = nodeAt(path);
    if (file < 0)
        return fail(ENOENT);
    fill(node(file), out);
    return 0;
}

// As with the system call, no terminating zero is written and a longer target is cut to the
// buffer, so callers must use the returned count.
ssize_t MemoryFileSystem::readLink(const char *path, char *buffer, std::size_t size) {
    int file = nodeAt(path);
    if (file < 0)
        return fail(ENOENT);
    const Node &n = node(file);
    if (n.type != S_IFLNK)
        return fail(EINVAL);
    std::size_t count = std::min(size, n.data.size());
    std::memcpy(buffer, n.data.data(), count);
    return static_cast<ssize_t>(count);
}

int MemoryFileSystem::rename(const char *from, const char *to) {
    int name = find(from);
    if (name < 0)
        return fail(ENOENT);
    if (!parentIsDirectory(to))
        return fail(ENOENT);
    // Without this, the steps below would bind the name to its own node and then remove it, losing
    // the file.
    if (sameText(from, to))
        return 0;
    int moved = names_[static_cast<std::size_t>(name)].node;
    int target = nodeAt(to);
    if (target >= 0 && node(target).type == S_IFDIR && node(moved).type != S_IFDIR)
        return fail(EISDIR);
    // The new name is bound before the old one goes, so the node is never without a name. A file
    // that had the target name loses it here.
    bind(to, moved);
    unbind(name);
    return 0;
}

int MemoryFileSystem::link(const char *from, const char *to) {
    int file = nodeAt(from);
    if (file < 0)
        return fail(ENOENT);
    if (node(file).type == S_IFDIR)
        return fail(EPERM);
    // Unlike rename, an existing target is refused, never replaced.
    if (find(to) >= 0)
        return fail(EEXIST);
    if (!parentIsDirectory(to))
        return fail(ENOENT);
    bind(to, file);
    return 0;
}

int MemoryFileSystem::unlink(const char *path) {
    int name = find(path);
    if (name < 0)
        return fail(ENOENT);
    if (node(names_[static_cast<std::size_t>(name)].node).type == S_IFDIR)
        return fail(EISDIR);
    unbind(name);
    return 0;
}

// Copies owner, mode and extended attributes between two open descriptors; the text of both stays
// as it is.
int MemoryFileSystem::keepAttributes(int from, int to) {
    Description *source = description(from);
    Description *target = description(to);
    if (!source || !target)
        return fail(EBADF);
    const Node &s = node(source->node);
    Node &t = node(target->node);
    t.uid = s.uid;
    t.gid = s.gid;
    t.attributes = s.attributes;
    t.mode = s.mode;
    return 0;
}

} // namespace korvan::fuzz

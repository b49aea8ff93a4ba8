/*
 * Finds device nodes by number through a lazily grown list of directory entries. Each kind of node
 * has its own walk over that shared list, and a search lists more entries only when its walk
 * reaches the end. Statuses are kept with the entries, so both walks can use them.
 */
#include "targets/dev_index.h"

#include <sys/stat.h>

#include "korvan/targets.h"
#include "platform/root_path.h"

namespace korvan {

namespace {

constexpr const char *kDevDirectory = "/dev";

// Major 8, minor 16 gives 0x800000010; the halves cannot overlap.
uint64_t numberKey(uint32_t major, uint32_t minor) { return uint64_t{major} << 32 | minor; }

} // namespace

DevIndex::DevIndex()
    : dev_(openDirectory(rootedPath(kDevDirectory).c_str())), reader_(dev_.get(), buffer_) {}

bool DevIndex::listMore() {
    DirectoryEntry listed;
    if (!dev_ || !reader_.next(listed))
        return false;
    Entry e;
    e.nameAt = names_.size();
    e.nameLength = listed.name.size();
    e.type = listed.type;
    names_.append(listed.name);
    names_.push_back('\0'); // for the status call
    entries_.push_back(e);
    return true;
}

bool DevIndex::takeStatus(Entry &e) {
    // A failure is remembered too, so an entry is never asked about twice.
    if (e.status == Status::NotTaken) {
        struct stat status {};
        if (::fstatat(dev_.get(), names_.c_str() + e.nameAt, &status, 0) == 0) {
            e.status = Status::Taken;
            e.mode = status.st_mode;
            e.device = status.st_rdev;
        } else {
            e.status = Status::Failed;
        }
    }
    return e.status == Status::Taken;
}

std::optional<std::string_view> DevIndex::find(const DevNumber &lun) {
    // The kind indexes walks_, so an unknown one must stop here.
    if (lun.kind >= walks_.size())
        return std::nullopt;
    Walk &walk = walks_[lun.kind];
    const uint64_t wanted = numberKey(lun.major, lun.minor);
    if (auto seen = walk.first.find(wanted); seen != walk.first.end())
        return nameOf(entries_[seen->second]);
    for (; walk.next < entries_.size() || listMore(); ++walk.next) {
        Entry &e = entries_[walk.next];
        uint32_t major = 0, minor = 0;
        // The cheap checks on type and name length come first, sparing a status call for entries
        // that cannot match.
        if (!isDevCandidate(e.type, lun.kind) || !fitsDevName(nameOf(e)) || !takeStatus(e) ||
            !nodeNumber(e.mode, e.device, lun.kind, major, minor))
            continue;
        uint64_t key = numberKey(major, minor);
        // Keeps the earlier entry when two nodes share a number, so directory order decides.
        walk.first.try_emplace(key, walk.next);
        if (key == wanted) {
            // The return skips the loop's own increment.
            ++walk.next;
            return nameOf(e);
        }
    }
    return std::nullopt;
}

} // namespace korvan

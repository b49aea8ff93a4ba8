// Resolving paths inside the file root, one part at a time.
#include "bindings/root_confined_path.h"

#include <climits>
#include <vector>

#include "bindings/file_system.h"
#include "platform/root_path.h"

namespace korvan::cfg {

namespace {

// Pushes the parts of `path` so that the first part is popped first.
void pushParts(std::vector<std::string> &pending, std::string_view path) {
    std::size_t end = path.size();
    while (end > 0) {
        std::size_t slash = path.rfind('/', end - 1);
        std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
        if (end > begin)
            pending.emplace_back(path.substr(begin, end - begin));
        if (slash == std::string_view::npos)
            break;
        end = slash;
    }
}

// The real path being built: the root, then the parts resolved so far,
// each a directory or (last) the file, none a link.
class Walk {
  public:
    explicit Walk(std::string root) : path_(std::move(root)), rootLength_(path_.size()) {}
    void enter(const std::string &part) {
        ends_.push_back(path_.size());
        path_ += '/';
        path_ += part;
    }
    void up() { // ".." of the root is the root
        if (!ends_.empty()) {
            path_.resize(ends_.back());
            ends_.pop_back();
        }
    }
    void toRoot() {
        path_.resize(rootLength_);
        ends_.clear();
    }
    std::string child(const std::string &part) const { return path_ + '/' + part; }
    std::string result() const { return path_.empty() ? "/" : path_; }

  private:
    std::string path_;
    std::size_t rootLength_;
    std::vector<std::size_t> ends_;
};

} // namespace

std::optional<std::string> linkContent(const std::string &path, std::size_t limit) {
    std::string buffer(limit + 1, '\0');
    ssize_t n = fileSystem().readLink(path, buffer.data(), buffer.size());
    if (n < 0 || static_cast<std::size_t>(n) > limit)
        return std::nullopt; // no link, or a target longer than taken
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

std::string directoryOf(const std::string &path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::optional<std::string> resolvedInRoot(std::string_view systemPath) {
    FileSystem &fs = fileSystem();
    Walk walk(fileRoot());
    std::vector<std::string> pending;
    pushParts(pending, systemPath);
    int hops = 0;
    while (!pending.empty()) {
        std::string part = std::move(pending.back());
        pending.pop_back();
        if (part == ".")
            continue;
        if (part == "..") {
            walk.up();
            continue;
        }
        std::string path = walk.child(part);
        struct stat status {};
        if (fs.linkStatus(path, status) != 0)
            return std::nullopt;
        if (S_ISLNK(status.st_mode)) {
            auto target = linkContent(path, PATH_MAX);
            if (++hops > kMaxLinkHops || !target || target->empty())
                return std::nullopt;
            if (target->front() == '/')
                walk.toRoot();
            pushParts(pending, *target);
            continue;
        }
        if (!pending.empty() && !S_ISDIR(status.st_mode))
            return std::nullopt;
        walk.enter(part);
    }
    return walk.result();
}

} // namespace korvan::cfg

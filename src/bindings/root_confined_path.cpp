// Resolving paths inside the file root, one part at a time.
#include "bindings/root_confined_path.h"

#include <algorithm>
#include <climits>

#include "bindings/file_system.h"
#include "platform/root_path.h"

namespace korvan::cfg {

namespace {

// The parts of a path still to resolve, first to last.
class Parts {
  public:
    explicit Parts(std::string_view path) : rest_(path) {}
    // The next part other than an empty one; false at the end.
    bool next(std::string_view &part) {
        while (at_ < rest_.size()) {
            std::size_t slash = rest_.find('/', at_);
            std::size_t end = slash == std::string::npos ? rest_.size() : slash;
            part = std::string_view(rest_).substr(at_, end - at_);
            at_ = end == rest_.size() ? end : end + 1;
            if (!part.empty())
                return true;
        }
        return false;
    }
    bool done() const { return rest_.find_first_not_of('/', at_) == std::string::npos; }
    // A link's target takes the place of the part just resolved.
    void replaceLast(std::string_view target) {
        rest_ = std::string(target) + "/" + rest_.substr(at_);
        at_ = 0;
    }

  private:
    std::string rest_;
    std::size_t at_ = 0;
};

// The real path being built: the root, then the parts resolved so far,
// each a directory or (last) the file, none a link. None of them is "." or
// "..", so the parent of the path is the path up to its last slash.
class Walk {
  public:
    // At `start`, a real path under `root` with no link in it.
    Walk(std::size_t rootLength, std::string start) : path_(std::move(start)), rootLength_(rootLength) {}
    // The path with `part` added, to look at; kept unless dropped.
    const std::string &tryPart(std::string_view part) {
        tried_ = path_.size();
        path_ += '/';
        path_ += part;
        return path_;
    }
    void drop() { path_.resize(tried_); }
    void up() { // ".." of the root is the root
        std::size_t slash = path_.rfind('/');
        if (slash != std::string::npos && slash >= rootLength_)
            path_.resize(slash);
    }
    void toRoot() { path_.resize(rootLength_); }
    std::string result() && { return path_.empty() ? "/" : std::move(path_); }

  private:
    std::string path_;
    std::size_t rootLength_;
    std::size_t tried_ = 0;
};

} // namespace

std::optional<std::string> linkContent(const std::string &path, std::size_t limit) {
    char buffer[PATH_MAX + 1];
    ssize_t n = fileSystem().readLink(path.c_str(), buffer, std::min(limit + 1, sizeof buffer));
    if (n < 0 || static_cast<std::size_t>(n) > limit)
        return std::nullopt; // no link, or a target longer than taken
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string directoryOf(const std::string &path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

// `hops`: the links followed already to reach `path`.
std::optional<std::string> resolved(Walk walk, std::string_view path, int hops) {
    FileSystem &fs = fileSystem();
    if (!path.empty() && path.front() == '/')
        walk.toRoot();
    Parts parts(path);
    for (std::string_view part; parts.next(part);) {
        if (part == ".")
            continue;
        if (part == "..") {
            walk.up();
            continue;
        }
        const std::string &path = walk.tryPart(part);
        struct stat status {};
        if (fs.linkStatus(path.c_str(), status) != 0)
            return std::nullopt;
        if (S_ISLNK(status.st_mode)) {
            auto target = linkContent(path, PATH_MAX);
            if (++hops > kMaxLinkHops || !target || target->empty())
                return std::nullopt;
            walk.drop();
            if (target->front() == '/')
                walk.toRoot();
            parts.replaceLast(*target);
            continue;
        }
        if (!parts.done() && !S_ISDIR(status.st_mode))
            return std::nullopt;
    }
    return std::move(walk).result();
}

} // namespace

std::optional<std::string> resolvedInRoot(std::string_view systemPath) {
    std::string root = fileRoot();
    std::size_t length = root.size();
    return resolved(Walk(length, std::move(root)), systemPath, 0);
}

std::optional<std::string> resolvedFrom(const std::string &directory, std::string_view path) {
    // The link that held `path` counts as the first one followed.
    return resolved(Walk(fileRoot().size(), directory), path, 1);
}

} // namespace korvan::cfg

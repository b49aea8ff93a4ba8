/*
 * Replaces a file in one step, so that its name leads to either the old contents or the complete
 * new ones. The text goes into a randomly named file in the target's own folder, passes from the
 * stream buffer to the kernel and on to the disk, and only then takes the target's name.
 */
#include "host/published_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace krvadm {

namespace {

namespace fs = std::filesystem;

constexpr mode_t kPublishedMode = 0644; // every reader of the directory reads it

std::string reason(const std::string &what, const std::string &path) {
    return what + " " + path + ": " + std::strerror(errno);
}

struct Closer {
    void operator()(FILE *f) const { std::fclose(f); }
};

} // namespace

std::optional<std::string> publishFile(const std::string &path, std::string_view text) {
    fs::path name(path);
    fs::path folder = name.has_parent_path() ? name.parent_path() : fs::path(".");
    // For metrics/a.prom the pattern is metrics/.a.prom.XXXXXX; staying in the same folder keeps
    // the rename within one file system, where it is atomic.
    std::string temporary = (folder / ("." + name.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return reason("cannot create a temporary file in", folder.string());
    std::unique_ptr<FILE, Closer> file(::fdopen(fd, "w"));
    if (!file) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return reason("cannot write", temporary);
    }
    // mkostemp makes the file 0600, and fchmod widens it regardless of the umask. The flush must
    // precede fsync, which cannot see bytes still in the stream's buffer.
    bool written = ::fchmod(fd, kPublishedMode) == 0 && std::fwrite(text.data(), 1, text.size(), file.get()) == text.size() &&
                   std::fflush(file.get()) == 0 && ::fsync(fd) == 0;
    // release() lets the result of fclose be checked without the Closer closing the stream again.
    if (!written || std::fclose(file.release()) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        // Built before unlink, which may change errno.
        std::string why = reason("cannot replace", path);
        ::unlink(temporary.c_str());
        return why;
    }
    int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory); // the rename lasts; a directory that cannot be synced keeps it all the same
        ::close(directory);
    }
    return std::nullopt;
}

} // namespace krvadm

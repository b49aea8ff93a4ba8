/*
 * Packs a staging folder into a gzip-compressed tar file and puts it in place only when complete.
 * writeSupportArchive makes a temporary file beside the target, pack fills it through addEntry,
 * one entry per folder or file, and a sync and a rename finish it. Functions that can fail return
 * the reason as text, and nullopt means success; the first reason stops the work and the temporary
 * file is removed.
 */
#include "host/support_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "platform/regular_file.h"

namespace krvadm {

namespace fs = std::filesystem;

namespace {

// Every entry gets one of these two modes, whatever its mode in the staging folder.
constexpr mode_t kFileMode = 0644, kFolderMode = 0755;

using Archive = std::unique_ptr<archive, decltype(&archive_write_free)>;
using Entry = std::unique_ptr<archive_entry, decltype(&archive_entry_free)>;

// The library may have no text for an error, and a null pointer must not become a std::string.
std::string archiveError(archive *a) {
    const char *text = archive_error_string(a);
    return text ? text : "the archive library failed";
}

// The staging folder's entries, parents first, in name order.
std::vector<fs::path> entriesOf(const fs::path &top) {
    std::vector<fs::path> out{top};
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(top, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (it->is_directory() || it->is_regular_file())
            out.push_back(it->path());
    // A path sorts before the paths that extend it, so logs comes ahead of logs/a.txt and an
    // unpacker meets each folder before its contents.
    std::sort(out.begin(), out.end());
    return out;
}

// Adds one folder or file under `name`, owned by user and group 0 and dated `when`, so the ids and
// times of the staging files do not enter the archive.
std::optional<std::string> addEntry(archive *a, const fs::path &path, const std::string &name, time_t when) {
    Entry entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), name.c_str());
    archive_entry_set_uid(entry.get(), 0);
    archive_entry_set_gid(entry.get(), 0);
    archive_entry_set_mtime(entry.get(), when, 0);
    bool folder = fs::is_directory(fs::symlink_status(path));
    korvan::Descriptor fd;
    std::string text;
    if (!folder) {
        fd = korvan::openRegularFile(path.c_str(), O_RDONLY);
        if (!fd)
            return fmt::format("cannot read {}: {}", path.string(), std::strerror(errno));
        char buffer[1 << 16];
        // Reads up to 65536 bytes at a time until read returns 0, the end of the file.
        for (ssize_t n; (n = read(fd.get(), buffer, sizeof buffer)) != 0;) {
            if (n < 0)
                return fmt::format("cannot read {}: {}", path.string(), std::strerror(errno));
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    archive_entry_set_filetype(entry.get(), folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry.get(), folder ? kFolderMode : kFileMode);
    // The tar header precedes the data and states its length, which is why the file is read into
    // memory first: the size is that of the bytes in hand, even if the file changes. A folder has
    // no text and gets 0.
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(text.size()));
    // Anything but ARCHIVE_OK ends the packing, so a mere warning from the library does too.
    if (archive_write_header(a, entry.get()) != ARCHIVE_OK)
        return archiveError(a);
    if (!text.empty() && archive_write_data(a, text.data(), text.size()) != static_cast<la_ssize_t>(text.size()))
        return archiveError(a);
    return std::nullopt;
}

std::optional<std::string> pack(int fd, const fs::path &staging, const std::string &folder) {
    Archive a(archive_write_new(), archive_write_free);
    if (!a || archive_write_set_format_pax_restricted(a.get()) != ARCHIVE_OK ||
        archive_write_add_filter_gzip(a.get()) != ARCHIVE_OK || archive_write_open_fd(a.get(), fd) != ARCHIVE_OK)
        return a ? archiveError(a.get()) : "the archive library failed";
    // Taken once, so that all entries carry the same time.
    time_t when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    fs::path top = staging / folder;
    for (const fs::path &path : entriesOf(top)) {
        // With the folder "support", the file logs/a.txt becomes support/logs/a.txt; the top
        // itself is "." relative to itself, which normalizes to support/.
        std::string name = (fs::path(folder) / fs::relative(path, top)).lexically_normal().string();
        if (auto why = addEntry(a.get(), path, name, when))
            return why;
    }
    // Closing writes the end of the archive and the last compressed bytes. It is done explicitly
    // because the deleter would drop an error. The descriptor stays open for the caller to sync.
    if (archive_write_close(a.get()) != ARCHIVE_OK)
        return archiveError(a.get());
    return std::nullopt;
}

} // namespace

std::optional<std::string> writeSupportArchive(const fs::path &staging, const std::string &folder,
                                               const fs::path &archive) {
    fs::path directory = archive.has_parent_path() ? archive.parent_path() : fs::path(".");
    // In the target's own directory, since rename cannot cross file systems.
    std::string temporary = (directory / ".krvadm-support.XXXXXX").string();
    // mkostemp creates the file with mode 0600, and the finished archive keeps it.
    korvan::Descriptor fd(mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd)
        return fmt::format("cannot write in {}: {}", directory.string(), std::strerror(errno));
    std::optional<std::string> why = pack(fd.get(), staging, folder);
    // Each step runs only if no reason has been recorded, so an archive that failed to pack or
    // sync never replaces an existing one.
    if (!why && fsync(fd.get()) != 0)
        why = fmt::format("cannot write {}: {}", temporary, std::strerror(errno));
    if (!why && rename(temporary.c_str(), archive.c_str()) != 0)
        why = fmt::format("cannot put the archive at {}: {}", archive.string(), std::strerror(errno));
    if (why) {
        unlink(temporary.c_str());
        return "packing the archive failed: " + *why;
    }
    return std::nullopt;
}

} // namespace krvadm

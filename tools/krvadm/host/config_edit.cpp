#include "host/config_edit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "bindings/binding_settings.h"
#include "bindings/config_file.h"
#include "bindings/root_confined_path.h"
#include "access/library.h"
#include "platform/root_path.h"
#include "host/scratch_directory.h"
#include "print/unified_diff.h"

namespace krvadm {

namespace {

namespace fs = std::filesystem;
namespace cfg = korvan::cfg;

constexpr int kMaxLinkHops = 40; // as the kernel follows them
constexpr const char *kRootVariable = "KORVAN_ROOT";
constexpr const char *kCopyName = "ravn.conf.copy"; // the copy's text, behind the scratch /etc/ravn.conf
// How a configuration behind a link is laid out, for the advice.
constexpr const char *kLinkExample = "mkdir -p /etc/drivers && mv /etc/ravn.conf /etc/drivers/ravn.conf && "
                                     "ln -s drivers/ravn.conf /etc/ravn.conf";

std::string configLink() { return std::string(cfg::kConfigFile); }
std::string lockFile() { return configLink() + std::string(cfg::kLockSuffix); }

// A system path (no root) of a real one under the root in force.
std::string systemName(const std::string &real) {
    std::string root = korvan::fileRoot();
    std::string name = real.substr(std::min(root.size(), real.size()));
    return name.empty() ? "/" : name;
}

// Where `path` (a system path) lies under the root, its directories
// resolved as the library resolves them: every link on the way followed
// inside the file root (an absolute target starts again at the root, ".."
// stops there). The last part is left as it is, so that a link there can be
// looked at; nullopt when a directory on the way is missing or is none.
std::optional<std::string> placeOf(const std::string &path) {
    fs::path name = fs::path(path).filename();
    if (name.empty() || name == "." || name == "..")
        return korvan::cfg::resolvedInRoot(path);
    auto directory = korvan::cfg::resolvedInRoot(fs::path(path).parent_path().string());
    if (!directory)
        return std::nullopt;
    return (*directory == "/" ? std::string() : *directory) + "/" + name.string();
}

// The system path a link's target names: an absolute target from the
// root, a relative one from the directory that holds the link.
std::string linkedPath(const std::string &linkPlace, const std::string &target) {
    if (target.starts_with('/'))
        return target;
    return systemName(fs::path(linkPlace).parent_path().string()) + "/" + target;
}

std::optional<std::string> readLink(const std::string &real) {
    std::string buffer(PATH_MAX, '\0');
    ssize_t n = readlink(real.c_str(), buffer.data(), buffer.size());
    if (n < 0)
        return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

bool mayAccess(const std::string &path, int mode) {
    return faccessat(AT_FDCWD, korvan::rootedPath(path).c_str(), mode, AT_EACCESS) == 0;
}

// Why the editors' lock cannot be taken, if it cannot.
std::optional<std::string> lockProblem() {
    std::string lock = lockFile();
    struct stat status {};
    bool exists = lstat(korvan::rootedPath(lock).c_str(), &status) == 0;
    if (exists ? mayAccess(lock, R_OK) : mayAccess(std::string(cfg::kConfigDirectory), W_OK | X_OK))
        return std::nullopt;
    return fmt::format("cannot {} the editors' lock file {}: {}; run krvadm as root", exists ? "open" : "create",
                       lock, std::strerror(errno));
}

// Why the text of `file` cannot be replaced, if it cannot.
std::optional<std::string> directoryProblem(const std::string &file) {
    std::string directory = fs::path(file).parent_path().string();
    if (!mayAccess(directory, W_OK | X_OK))
        return fmt::format("cannot write in {}, where the new text is made beside {} and the old one kept as {}{}: "
                           "{}; run krvadm as root (or as the owner of {})",
                           directory, file, file, cfg::kOldSuffix, std::strerror(errno), directory);
    return std::nullopt;
}

// Why the file system of `file` cannot take an edit now, in the system's
// words, if it cannot: the edit writes the new text beside the file, and
// keeps the old text (as the .old copy), so it needs room for both.
std::optional<std::string> roomProblem(const std::string &file) {
    struct statvfs space {};
    std::string directory = fs::path(file).parent_path().string();
    if (statvfs(korvan::rootedPath(directory).c_str(), &space) != 0)
        return std::nullopt;
    if (space.f_flag & ST_RDONLY)
        return fmt::format("{}: {} is on a file system mounted read-only", std::strerror(EROFS), directory);
    std::error_code error;
    uint64_t size = fs::file_size(korvan::rootedPath(file), error);
    uint64_t free = static_cast<uint64_t>(space.f_bavail) * space.f_frsize;
    constexpr uint64_t kFiles = 2; // the new text and the old copy
    if (!error && free < kFiles * size + space.f_frsize)
        return fmt::format("{}: {} bytes are free on the file system of {}, and the edit needs about {} for the new "
                           "text and the copy of the old one; make room there and run the command again",
                           std::strerror(ENOSPC), free, directory, kFiles * size);
    if (space.f_files != 0 && space.f_favail < kFiles)
        return fmt::format("{}: the file system of {} has no free inodes for the new text and the copy of the old "
                           "one; make room there and run the command again",
                           std::strerror(ENOSPC), directory);
    return std::nullopt;
}

std::string readWhole(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// While it lives, the library finds every file under another root.
class ScratchRoot {
  public:
    explicit ScratchRoot(const std::string &root) {
        if (const char *now = secure_getenv(kRootVariable))
            previous_ = now;
        setenv(kRootVariable, root.c_str(), 1);
    }
    ~ScratchRoot() {
        if (previous_)
            setenv(kRootVariable, previous_->c_str(), 1);
        else
            unsetenv(kRootVariable);
    }
    ScratchRoot(const ScratchRoot &) = delete;
    ScratchRoot &operator=(const ScratchRoot &) = delete;

  private:
    std::optional<std::string> previous_;
};

// Follows the links from /etc/ravn.conf to the file that holds the text,
// into `file`; why that cannot be done, if it cannot.
std::optional<std::string> followLinks(std::string &file) {
    std::string path = configLink();
    file = path;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        auto place = placeOf(path);
        if (!place)
            return fmt::format("{} links to {}, which cannot be reached: a directory on its way does not exist or is "
                               "no directory (links on the way are followed within the file root, as the library "
                               "follows them); point the link at the file that holds the driver's configuration",
                               configLink(), path);
        struct stat status {};
        if (lstat(place->c_str(), &status) != 0) {
            int error = errno;
            if (error != ENOENT)
                return fmt::format("cannot read {}: {}", systemName(*place), std::strerror(error));
            if (path == configLink())
                return fmt::format("{} does not exist; the driver of generation 7 and below reads its bindings from "
                                   "it. Make it a symbolic link to the file that holds the driver's configuration "
                                   "(for example: ln -s drivers/ravn.conf {})",
                                   path, path);
            return fmt::format("{} links to {}, which does not exist: restore that file, or point the link at the "
                               "file that holds the driver's configuration",
                               configLink(), systemName(*place));
        }
        if (S_ISLNK(status.st_mode)) {
            auto target = readLink(*place);
            if (!target)
                return fmt::format("cannot read the link {}: {}", systemName(*place), std::strerror(errno));
            path = linkedPath(*place, *target);
            continue;
        }
        file = systemName(*place);
        if (!S_ISREG(status.st_mode))
            return fmt::format("{} is not a regular file: the driver's configuration must be one", file);
        if (!mayAccess(file, R_OK))
            return fmt::format("cannot read {}: {}", file, std::strerror(errno));
        return std::nullopt;
    }
    return fmt::format("{} goes through more than {} symbolic links", configLink(), kMaxLinkHops);
}

// Why an edit cannot replace the text of `file`, a file that can be read.
std::optional<std::string> editProblem(const std::string &file) {
    if (file == configLink())
        return fmt::format("{} is a regular file, but the driver keeps its configuration behind the symbolic link {} "
                           "to the file that holds the text (the edits keep the old text beside that file). Move the "
                           "text behind a link, for example: {}",
                           file, file, kLinkExample);
    if (auto problem = lockProblem())
        return problem;
    return directoryProblem(file);
}

} // namespace

ConfigLayout inspectConfigLayout() {
    ConfigLayout layout;
    layout.readProblem = followLinks(layout.file);
    layout.problem = layout.readProblem ? layout.readProblem : editProblem(layout.file);
    return layout;
}

EditOutcome editConfiguration(bool dryRun, const std::function<HBA_STATUS()> &edit) {
    std::optional<std::string> before = cfg::readConfigText();
    if (!dryRun) {
        HBA_STATUS status = edit();
        return {status, "", cfg::readConfigText() != before};
    }
    ConfigLayout layout = inspectConfigLayout();
    ScratchDirectory scratch("krvadm-dry-run", "for the dry run's copy of the configuration");
    fs::path etc = fs::path(scratch.path()) / fs::path(std::string(cfg::kConfigDirectory)).relative_path();
    fs::create_directories(etc);
    if (before) {
        std::ofstream copy(etc / kCopyName, std::ios::binary);
        copy << *before;
        copy.close();
        if (!copy)
            throw std::runtime_error("cannot write the dry run's copy of the configuration in " + scratch.path().string());
        fs::create_symlink(kCopyName, etc / fs::path(std::string(cfg::kConfigFile)).filename());
    }
    EditOutcome outcome;
    {
        ScratchRoot root(scratch.path().string());
        // Where the environment cannot move the file root (a set-user-ID
        // run), the edit would reach the real file: no dry run then.
        if (korvan::fileRoot() != scratch.path().string())
            throw std::runtime_error("a dry run cannot run here: this process cannot move the file root to its copy");
        outcome.status = edit();
    }
    // The driver generation answers before the file is looked at.
    if (outcome.status == HBA_STATUS_ERROR_NOT_SUPPORTED)
        return outcome;
    if (layout.problem)
        return {HBA_STATUS_ERROR, ""};
    if (before) {
        std::string after = readWhole(etc / kCopyName);
        outcome.changed = after != *before;
        if (outcome.status == HBA_STATUS_OK)
            outcome.diff = unifiedDiff(*before, after, layout.file);
    }
    return outcome;
}

namespace {

std::string generationFailure(HBA_STATUS status, const ConfigOwner &owner) {
    return fmt::format("{}: the adapter's driver ({}) is of generation 8 or later, which keeps its persistent "
                       "bindings elsewhere than {}; krvadm cannot read or change them there",
                       statusName(status), owner.driver, configLink());
}

// What the text of `file` lacks for `use` of the settings of `owner`.
std::optional<std::string> missingSettingLines(const std::string &file, const std::string &text,
                                               const ConfigOwner &owner, korvan::bindings::SettingUse use) {
    auto missing = korvan::bindings::missingSettings(text, owner.instance, use);
    if (missing.empty())
        return std::nullopt;
    bool one = missing.size() == 1;
    std::string lines = fmt::format("{} {} the setting line{} of {}", file, text.empty() ? "is empty: it lacks" : "lacks",
                                    one ? "" : "s", fmt::join(missing, ", "));
    std::string add = fmt::format("add {}, {} such as int {} = -1;", one ? "it" : "them", one ? "a line" : "a line each",
                                  missing.front());
    if (use == korvan::bindings::SettingUse::Reading)
        return fmt::format("{}, which a reading of the binding method and automapping of driver instance {} needs: {} "
                           "(-1 in a line of the driver instance defers to the global setting)",
                           lines, owner.instance, add);
    return fmt::format("{}, which the edit changes but never adds: {}, then run the command again", lines, add);
}

// Why the text of `file`, a regular file that may be read, could not be.
std::string unreadText(const std::string &file) {
    std::error_code error;
    if (fs::file_size(korvan::rootedPath(file), error) > cfg::kMaxConfigSize && !error)
        return fmt::format("cannot read {}: it is larger than {} MiB, more than a driver configuration holds", file,
                           cfg::kMaxConfigSize >> 20);
    return fmt::format("cannot read {}", file);
}

// The bindings are read from the binding tables, which an empty file lacks.
std::string emptyFile(const std::string &file) {
    return fmt::format("{} is empty, so it holds no binding tables (such as char *ravn_fcp_bind_WWPN[] = {{0}};): "
                       "restore its text ({}{} holds the text before the last edit, where there was one)",
                       file, file, cfg::kOldSuffix);
}

} // namespace

std::string readFailure(HBA_STATUS status, const ConfigOwner &owner, ConfigPart part) {
    if (status == HBA_STATUS_ERROR_NOT_SUPPORTED)
        return generationFailure(status, owner);
    if (status != HBA_STATUS_ERROR)
        return statusName(status);
    ConfigLayout layout = inspectConfigLayout();
    if (layout.readProblem)
        return *layout.readProblem;
    std::optional<std::string> text = cfg::readConfigText();
    if (!text)
        return unreadText(layout.file);
    if (part == ConfigPart::Settings)
        if (auto missing = missingSettingLines(layout.file, *text, owner, korvan::bindings::SettingUse::Reading))
            return *missing;
    if (part == ConfigPart::Bindings && text->empty())
        return emptyFile(layout.file);
    return fmt::format("{}: reading {} failed", statusName(status), layout.file);
}

std::string editFailure(HBA_STATUS status, const ConfigOwner &owner, ConfigPart part, bool changed) {
    if (status == HBA_STATUS_ERROR_NOT_SUPPORTED)
        return generationFailure(status, owner);
    if (status != HBA_STATUS_ERROR)
        return statusName(status);
    ConfigLayout layout = inspectConfigLayout();
    if (layout.problem)
        return *layout.problem;
    const char *asItWas = "; the file is as it was";
    std::optional<std::string> read = cfg::readConfigText();
    if (!read)
        return unreadText(layout.file) + (changed ? "" : asItWas);
    const std::string &text = *read;
    if (part == ConfigPart::Settings)
        if (auto missing = missingSettingLines(layout.file, text, owner, korvan::bindings::SettingUse::Writing))
            return *missing + (changed ? "; the setting line it has was changed all the same" : asItWas);
    if (part == ConfigPart::Bindings && text.empty() && !changed)
        return emptyFile(layout.file) + asItWas;
    std::string reason = roomProblem(layout.file).value_or("");
    return fmt::format("{}: the edit of {} did not go through{}{}", statusName(status), layout.file,
                       reason.empty() ? "" : " (" + reason + ")",
                       changed ? " in full; its text changed all the same" : ", and the file is as it was");
}

std::string editLeft(const ConfigLayout &layout) {
    return fmt::format("{} edited through the link {}; the text before the edit is kept as {}{}, and {} is the "
                       "editors' lock. The driver reads the new text when it is next loaded.",
                       layout.file, configLink(), layout.file, cfg::kOldSuffix, lockFile());
}

} // namespace krvadm

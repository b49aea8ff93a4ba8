// Driver 8.0: a LUN's /dev node found by the device number its sysfs dev
// file gives.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "korvan/targets.h"
#include "platform/root_path.h"
#include "targets/device_names.h"

namespace korvan {

namespace {

constexpr const char *kDevDirectory = "/dev";
constexpr const char *kDevPrefix = "/dev/";
constexpr const char *kBlockDevFormat = "/sys/class/scsi_device/%d:0:%d:%d/device/block/dev";
constexpr const char *kTapeDevFormat = "/sys/class/scsi_device/%d:0:%d:%d/device/tape/dev";
constexpr int kDevLineLimit = 254;

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

struct DirectoryCloser {
    void operator()(DIR *d) const { closedir(d); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

File openLunDevFile(const char *format, int32_t host, int32_t target, int32_t lun) {
    char path[96];
    std::snprintf(path, sizeof path, format, host, target, lun);
    return File(std::fopen(rootedPath(path).c_str(), "re"));
}

} // namespace

bool isDevCandidate(unsigned char type, uint32_t kind) {
    if (type == DT_UNKNOWN)
        return true;
    return kind == KORVAN_DEV_TAPE ? type == DT_CHR : type == DT_BLK;
}

bool nodeNumber(const struct stat &status, uint32_t kind, uint32_t &major, uint32_t &minor) {
    bool rightKind = kind == KORVAN_DEV_TAPE ? S_ISCHR(status.st_mode) : S_ISBLK(status.st_mode);
    if (!rightKind)
        return false;
    major = ::major(status.st_rdev);
    minor = ::minor(status.st_rdev);
    return true;
}

// The decimal number at the start of the text; 0 without digits, bounded
// instead of overflowing.
uint32_t leadingNumber(const char *text) {
    long value = std::strtol(text, nullptr, 10);
    return static_cast<uint32_t>(value < 0 ? 0 : value > INT32_MAX ? INT32_MAX : value);
}

} // namespace korvan

using korvan::rootedPath;

extern "C" int getMyMajMin(int32_t host, int32_t target, int32_t lun, uint32_t *major, uint32_t *minor,
                           uint32_t *kind) {
    if (!major || !minor || !kind)
        return 1;
    uint32_t found = KORVAN_DEV_BLOCK;
    korvan::File file = korvan::openLunDevFile(korvan::kBlockDevFormat, host, target, lun);
    if (!file) {
        file = korvan::openLunDevFile(korvan::kTapeDevFormat, host, target, lun);
        found = KORVAN_DEV_TAPE;
    }
    if (!file)
        return 1;
    char line[korvan::kDevLineLimit + 1];
    if (!std::fgets(line, sizeof line, file.get()))
        return 1;
    const char *colon = std::strchr(line, ':');
    if (!colon)
        return 1;
    *major = korvan::leadingNumber(line);
    *minor = korvan::leadingNumber(colon + 1);
    *kind = found;
    return 0;
}

extern "C" int getDevMajMin(const char *name, uint32_t *major, uint32_t *minor, uint32_t kind) {
    if (!name || !major || !minor)
        return 1;
    struct stat status {};
    if (::stat(rootedPath(std::string(korvan::kDevPrefix) + name).c_str(), &status) != 0)
        return 1;
    return korvan::nodeNumber(status, kind, *major, *minor) ? 0 : 1;
}

extern "C" int getLnxOsDevName(char *out, int32_t host, int32_t target, int32_t lun) {
    if (!out)
        return 1;
    out[0] = '\0';
    uint32_t major = 0, minor = 0, kind = 0;
    if (getMyMajMin(host, target, lun, &major, &minor, &kind) != 0)
        return 1;
    korvan::Directory dev(opendir(rootedPath(korvan::kDevDirectory).c_str()));
    if (!dev)
        return 1;
    // The directory is opened once; each candidate's status is taken
    // relative to it, following links, as the path /dev/<entry> would give.
    const int dirFd = dirfd(dev.get());
    const std::size_t room = KORVAN_OS_DEVICE_NAME_SIZE - std::strlen(korvan::kDevPrefix) - 1;
    while (const struct dirent *entry = readdir(dev.get())) {
        if (!korvan::isDevCandidate(entry->d_type, kind))
            continue;
        // A name that would not fit the field whole is never reported cut.
        if (std::strlen(entry->d_name) > room)
            continue;
        struct stat status {};
        uint32_t nodeMajor = 0, nodeMinor = 0;
        if (fstatat(dirFd, entry->d_name, &status, 0) != 0 ||
            !korvan::nodeNumber(status, kind, nodeMajor, nodeMinor) || nodeMajor != major || nodeMinor != minor)
            continue;
        const std::size_t prefix = std::strlen(korvan::kDevPrefix);
        std::memcpy(out, korvan::kDevPrefix, prefix);
        std::memcpy(out + prefix, entry->d_name, std::strlen(entry->d_name) + 1);
        return 0;
    }
    return 1;
}

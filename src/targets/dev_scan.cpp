// Driver 8.0: a LUN's /dev node found by the device number its sysfs dev
// file gives.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <array>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "korvan/targets.h"
#include "platform/regular_file.h"
#include "platform/root_path.h"
#include "targets/device_names.h"
#include "targets/lun_name_search.h"

namespace korvan {

namespace {

constexpr std::string_view kDevPrefix = "/dev/";
// Relative to the scsi_device directory, tried in this order.
struct DevFile {
    std::string_view tail;
    uint32_t kind;
};
constexpr std::array kDevFiles{DevFile{"/device/block/dev", KORVAN_DEV_BLOCK},
                               DevFile{"/device/tape/dev", KORVAN_DEV_TAPE}};
constexpr std::size_t kDevLineLimit = 254;

// The decimal number at the start of the text; 0 without digits, bounded
// instead of overflowing.
uint32_t leadingNumber(const char *text) {
    long value = std::strtol(text, nullptr, 10);
    return static_cast<uint32_t>(value < 0 ? 0 : value > INT32_MAX ? INT32_MAX : value);
}

// The first line of the file, at most kDevLineLimit characters, as a line
// read would give it; false when the file gives none.
bool readLine(int file, std::array<char, kDevLineLimit + 1> &line) {
    std::size_t length = 0;
    while (length < kDevLineLimit) {
        ssize_t n = ::read(file, line.data() + length, kDevLineLimit - length);
        if (n <= 0)
            break;
        const char *end = static_cast<const char *>(std::memchr(line.data() + length, '\n', static_cast<std::size_t>(n)));
        if (end) {
            length = static_cast<std::size_t>(end - line.data()) + 1;
            break;
        }
        length += static_cast<std::size_t>(n);
    }
    line[length] = '\0';
    return length > 0;
}

} // namespace

bool isDevCandidate(unsigned char type, uint32_t kind) {
    if (type == DT_UNKNOWN)
        return true;
    return kind == KORVAN_DEV_TAPE ? type == DT_CHR : type == DT_BLK;
}

bool nodeNumber(mode_t mode, dev_t device, uint32_t kind, uint32_t &major, uint32_t &minor) {
    bool rightKind = kind == KORVAN_DEV_TAPE ? S_ISCHR(mode) : S_ISBLK(mode);
    if (!rightKind)
        return false;
    major = ::major(device);
    minor = ::minor(device);
    return true;
}

bool fitsDevName(std::string_view entry) { return entry.size() <= KORVAN_OS_DEVICE_NAME_SIZE - kDevPrefix.size() - 1; }

void writeDevName(char *out, std::string_view entry) {
    // Cut to the field, as a formatted write would.
    std::size_t length = std::min(entry.size(), KORVAN_OS_DEVICE_NAME_SIZE - 1 - kDevPrefix.size());
    char *at = std::copy(kDevPrefix.begin(), kDevPrefix.end(), out);
    *std::copy_n(entry.data(), length, at) = '\0';
}

std::optional<DevNumber> readDevNumber(int scsiDevices, LunAddress lun) {
    // The block file, once it opens, decides: without a line the LUN has no
    // number, and the tape file is not tried.
    for (const DevFile &file : kDevFiles) {
        LunEntryPath path;
        Descriptor opened = openRegularFile(lunEntryPath(path, lun, file.tail), O_RDONLY, 0, scsiDevices);
        if (!opened)
            continue;
        std::array<char, kDevLineLimit + 1> line{};
        if (!readLine(opened.get(), line))
            return std::nullopt;
        const char *colon = std::strchr(line.data(), ':');
        if (!colon)
            return std::nullopt;
        return DevNumber{leadingNumber(line.data()), leadingNumber(colon + 1), file.kind};
    }
    return std::nullopt;
}

} // namespace korvan

using korvan::LunAddress;

extern "C" int getMyMajMin(int32_t host, int32_t target, int32_t lun, uint32_t *major, uint32_t *minor,
                           uint32_t *kind) {
    if (!major || !minor || !kind)
        return 1;
    korvan::LunNameSearch search;
    std::optional<korvan::DevNumber> number = search.devNumber(LunAddress{host, target, lun});
    if (!number)
        return 1;
    *major = number->major;
    *minor = number->minor;
    *kind = number->kind;
    return 0;
}

extern "C" int getDevMajMin(const char *name, uint32_t *major, uint32_t *minor, uint32_t kind) {
    if (!name || !major || !minor)
        return 1;
    struct stat status {};
    if (::stat(korvan::rootedPath(std::string(korvan::kDevPrefix) + name).c_str(), &status) != 0)
        return 1;
    return korvan::nodeNumber(status.st_mode, status.st_rdev, kind, *major, *minor) ? 0 : 1;
}

extern "C" int getLnxOsDevName(char *out, int32_t host, int32_t target, int32_t lun) {
    if (!out)
        return 1;
    return korvan::LunNameSearch().devScanName(out, LunAddress{host, target, lun}) ? 0 : 1;
}

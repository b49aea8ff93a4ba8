// Driver 8.1: a LUN's device named by the link entries of its sysfs device
// directory ("block:sdb", "scsi_tape:st0").
#include <dirent.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "korvan/targets.h"
#include "platform/root_path.h"

namespace {

constexpr const char *kDeviceDirectoryFormat = "/sys/class/scsi_device/%d:0:%d:%d/device";
constexpr std::size_t kShortestName = 7;
// Tried in this order on each entry.
constexpr std::array<std::string_view, 2> kLinkPrefixes = {"block:", "scsi_tape:"};

struct DirectoryCloser {
    void operator()(DIR *d) const { closedir(d); }
};

// The device an entry name links to, or an empty view.
std::string_view linkedDevice(std::string_view name) {
    if (name.size() < kShortestName)
        return {};
    for (std::string_view prefix : kLinkPrefixes)
        if (name.starts_with(prefix))
            return name.substr(prefix.size());
    return {};
}

} // namespace

extern "C" int getLnxOsDevName8_1(char *out, int32_t host, int32_t target, int32_t lun) {
    if (!out)
        return 1;
    out[0] = '\0';
    char path[96];
    std::snprintf(path, sizeof path, kDeviceDirectoryFormat, host, target, lun);
    std::unique_ptr<DIR, DirectoryCloser> directory(opendir(korvan::rootedPath(path).c_str()));
    if (!directory)
        return 1;
    while (const struct dirent *entry = readdir(directory.get())) {
        // A prefix with nothing after it names no device.
        std::string_view device = linkedDevice(entry->d_name);
        if (device.empty())
            continue;
        std::snprintf(out, KORVAN_OS_DEVICE_NAME_SIZE, "/dev/%.*s", static_cast<int>(device.size()), device.data());
        return 0;
    }
    return 1;
}

// Driver 8.1: a LUN's device named by the link entries of its sysfs device
// directory ("block:sdb", "scsi_tape:st0").
#include <array>
#include <string_view>

#include "korvan/targets.h"
#include "platform/directory_reader.h"
#include "targets/device_names.h"
#include "targets/lun_name_search.h"

namespace korvan {

namespace {

constexpr std::string_view kDeviceDirectory = "/device";
constexpr std::size_t kShortestName = 7;
// Tried in this order on each entry.
constexpr std::array<std::string_view, 2> kLinkPrefixes = {"block:", "scsi_tape:"};
// A LUN's device directory holds a few dozen entries: one read takes them.
constexpr std::size_t kListingBuffer = 4096;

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

bool writeSysfsLinkName(char *out, int scsiDevices, LunAddress lun) {
    LunEntryPath path;
    Descriptor directory = openDirectory(lunEntryPath(path, lun, kDeviceDirectory), scsiDevices);
    if (!directory)
        return false;
    alignas(8) std::array<std::byte, kListingBuffer> buffer;
    DirectoryReader reader(directory.get(), buffer);
    for (DirectoryEntry entry; reader.next(entry);) {
        // A prefix with nothing after it names no device.
        std::string_view device = linkedDevice(entry.name);
        if (device.empty())
            continue;
        writeDevName(out, device);
        return true;
    }
    return false;
}

} // namespace korvan

extern "C" int getLnxOsDevName8_1(char *out, int32_t host, int32_t target, int32_t lun) {
    if (!out)
        return 1;
    return korvan::LunNameSearch().sysfsLinkName(out, korvan::LunAddress{host, target, lun}) ? 0 : 1;
}

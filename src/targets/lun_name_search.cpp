/*
 * Picks a naming method by driver version and writes a LUN's name over the record that describes
 * it. Versions of the older generation get procfs names, 8.0 goes from the sysfs device number to
 * a /dev scan, and 8.1 reads sysfs links. Opened directories, found names and first host numbers
 * are kept in the search object, so one object should serve all the LUNs of a call.
 */
#include "targets/lun_name_search.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>

#include "korvan/targets.h"
#include "platform/root_path.h"
#include "targets/dev_index.h"

namespace korvan {

namespace {

constexpr std::size_t kNameLimit = KORVAN_OS_DEVICE_NAME_SIZE - 1;
constexpr const char *kScsiDevices = "/sys/class/scsi_device";
// Driver generation 8 names LUNs by /dev scan in 8.0 and by sysfs links in
// 8.1; later versions have no method.
constexpr uint32_t kLunNamingMajor = 8;
constexpr uint32_t kDevScanMinor = 0;
constexpr uint32_t kSysfsLinkMinor = 1;

} // namespace

std::string scsiDevicesDirectory() { return rootedPath(kScsiDevices); }

// Host 2, target 0, LUN 5 with the tail "/device/block/dev" gives "2:0:0:5/device/block/dev". Text
// is cut at the end of the buffer, and the terminator always has room.
const char *lunEntryPath(LunEntryPath &path, LunAddress lun, std::string_view tail) {
    char *at = path.data();
    char *const end = path.data() + path.size() - 1; // room for the terminator
    auto number = [&](int32_t value) { at = std::to_chars(at, end, value).ptr; };
    auto text = [&](std::string_view piece) {
        std::size_t n = std::min(piece.size(), static_cast<std::size_t>(end - at));
        at = std::copy_n(piece.data(), n, at);
    };
    number(lun.host);
    text(":0:");
    number(lun.target);
    text(":");
    number(lun.lun);
    text(tail);
    *at = '\0';
    return path.data();
}

std::size_t LunNameSearch::AddressHash::operator()(const LunAddress &a) const {
    // The casts to unsigned keep a negative target or LUN from spreading sign bits over the host
    // half.
    uint64_t mixed = (uint64_t{static_cast<uint32_t>(a.host)} << 32 | static_cast<uint32_t>(a.target)) * 0x9E3779B97F4A7C15u;
    return std::hash<uint64_t>()(mixed ^ static_cast<uint32_t>(a.lun));
}

LunNameSearch::LunNameSearch() = default;
LunNameSearch::~LunNameSearch() = default;

int LunNameSearch::scsiDevices() {
    if (!scsiDevicesOpened_) {
        // Set before the open, so a failed open is not tried again and later calls get the invalid
        // descriptor.
        scsiDevicesOpened_ = true;
        scsiDevices_ = Descriptor(::open(scsiDevicesDirectory().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    return scsiDevices_.get();
}

// Runs make at most once per address in each name table and remembers failure as well as success.
// The output is emptied first, so a false result leaves an empty string, and anything needed from
// a record in that buffer must be read beforehand.
template <typename Make> bool LunNameSearch::nameOnce(Names &names, char *out, LunAddress lun, Make make) {
    out[0] = '\0';
    auto [known, first] = names.try_emplace(lun);
    Found &found = known->second;
    if (first) {
        char name[KORVAN_OS_DEVICE_NAME_SIZE] = {};
        found.named = scsiDevices() >= 0 && make(name);
        if (found.named)
            found.name = name;
    }
    if (found.named)
        std::memcpy(out, found.name.c_str(), found.name.size() + 1);
    return found.named;
}

std::optional<DevNumber> LunNameSearch::devNumber(LunAddress lun) {
    int directory = scsiDevices();
    return directory >= 0 ? readDevNumber(directory, lun) : std::nullopt;
}

bool LunNameSearch::devScanName(char *out, LunAddress lun) {
    return nameOnce(devScanNames_, out, lun, [&](char *name) {
        std::optional<DevNumber> number = readDevNumber(scsiDevices(), lun);
        if (!number)
            return false;
        // Built only when a LUN has a device number, so calls without one never open /dev.
        if (!devIndex_)
            devIndex_ = std::make_unique<DevIndex>();
        std::optional<std::string_view> entry = devIndex_->find(*number);
        if (entry)
            writeDevName(name, *entry);
        return entry.has_value();
    });
}

bool LunNameSearch::sysfsLinkName(char *out, LunAddress lun) {
    return nameOnce(sysfsLinkNames_, out, lun, [&](char *name) { return writeSysfsLinkName(name, scsiDevices(), lun); });
}

bool LunNameSearch::procfsName(char *out, const DeviceAddress &address) {
    auto [known, first] = firstHosts_.try_emplace(address.driverName);
    // An absent host is remembered too, which saves repeating the search through the host numbers
    // for every LUN of that driver.
    if (first)
        known->second = firstProcfsHost(address.driverName);
    return writeProcfsNameOf(out, address, known->second);
}

void LunNameSearch::nameLun(char *field, uint32_t adapter, const ScsiDeviceAddress *record) {
    DriverVersion version = driverVersionOf(adapter);
    if (!record || !field)
        return;
    // Copied out before any name is written, because the record may lie in the very field being
    // overwritten.
    DeviceAddress address = readDeviceAddress(record, kNameLimit);
    if (isOlderDriver(version.major)) {
        field[0] = '\0';
        (void)procfsName(field, address);
        return;
    }
    // For another major version, or an 8.x minor other than 0 and 1, the field keeps its contents.
    if (version.major != kLunNamingMajor)
        return;
    LunAddress lun{address.hostNo, address.target, address.lun};
    if (version.minor == kDevScanMinor)
        (void)devScanName(field, lun);
    else if (version.minor == kSysfsLinkMinor)
        (void)sysfsLinkName(field, lun);
}

} // namespace korvan

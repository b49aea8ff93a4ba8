// The file-system work of naming LUNs, done once for all the LUNs of one
// call: the driver's first procfs host number probed once per driver name,
// the sysfs scsi_device directory opened once, each LUN's sysfs entries read
// once, and /dev read at most once, when the first LUN needs it (see
// DevIndex). A search lives for one call and keeps nothing beyond it, so
// every call sees the file system as it is then; the single-LUN entry
// points make a search of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/descriptor.h"
#include "targets/device_names.h"

namespace korvan {

class DevIndex;

class LunNameSearch {
  public:
    LunNameSearch();
    ~LunNameSearch();
    LunNameSearch(const LunNameSearch &) = delete;
    LunNameSearch &operator=(const LunNameSearch &) = delete;

    // The LUN name of the field, by the adapter's driver generation, as
    // getTargetOSDevName makes it.
    void nameLun(char *field, uint32_t adapter, const ScsiDeviceAddress *record);

    // Driver 8.0: "/dev/<entry>" of the first /dev node of the LUN's kind and
    // number; false (out empty) when there is none.
    bool devScanName(char *out, LunAddress lun);
    // Driver 8.1: "/dev/<device>" from the LUN's sysfs link entries; false
    // (out empty) when there is none.
    bool sysfsLinkName(char *out, LunAddress lun);
    // The LUN's device number and kind from its sysfs dev file.
    std::optional<DevNumber> devNumber(LunAddress lun);

  private:
    // What a LUN's name was made of, kept for the LUN's later entries.
    struct Found {
        bool named = false;
        std::string name;
    };
    struct AddressHash {
        std::size_t operator()(const LunAddress &a) const;
    };
    using Names = std::unordered_map<LunAddress, Found, AddressHash>;

    bool procfsName(char *out, const DeviceAddress &address);
    // The name the method `make` gives the LUN, made once per LUN.
    template <typename Make> bool nameOnce(Names &names, char *out, LunAddress lun, Make make);
    int scsiDevices();

    std::unordered_map<std::string, std::optional<int32_t>> firstHosts_;
    Descriptor scsiDevices_;
    bool scsiDevicesOpened_ = false;
    std::unique_ptr<DevIndex> devIndex_;
    Names devScanNames_, sysfsLinkNames_;
};

} // namespace korvan

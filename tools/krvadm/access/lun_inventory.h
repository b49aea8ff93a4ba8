// Every LUN the host reaches through an adapter, as the tool gathers it:
// the target mapping of each port, what the LUN answers (INQUIRY, its
// device identification page, its capacity), and the operating-system
// devices the host gives it (from sysfs by H:C:T:L where the library names
// none that is a device).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "access/library.h"
#include "print/scsi_decode.h"

namespace krvadm {

struct LunPath {
    std::string adapter; // its name
    uint32_t port = 0;
    HBA_WWN initiator{}; // the adapter port's WWN
    uint32_t portState = 0;
    std::optional<uint64_t> host; // the SCSI host number of the port, when its OS name tells it
    uint64_t channel = 0, target = 0, lun = 0;
    HBA_WWN targetWwn{};
    uint32_t targetState = 0; // of the target port, as the adapter port discovered it
    uint64_t fcpLun = 0;
    std::string libraryName; // the OS device name the library gave, as it gave it
};

// The state of the path: the adapter port's unless it is online, then the
// target port's.
uint32_t pathState(const LunPath &path);

struct LunFacts {
    LunPath path;
    std::optional<InquiryIdentity> identity;
    std::optional<Capacity> capacity;  // what READ CAPACITY told
    std::optional<std::string> wwid;   // the identity of the logical unit (VPD page 0x83)
    std::string device, generic;       // "/dev/sdc", "/dev/sg2"; empty when the host has none
    std::optional<uint64_t> hostBytes; // the block device's size
};

// The size to show: the SCSI answer when exact, else the block device's.
struct ShownSize {
    uint64_t bytes = 0;
    bool atLeast = false;
};
std::optional<ShownSize> shownSize(const LunFacts &facts);

// Lists the LUNs of one adapter whose paths `wanted` keeps; false when
// anything could not be read (said on standard error), the rest listed.
bool gatherLuns(Library &library, uint32_t adapter, const std::function<bool(const LunPath &)> &wanted,
                std::vector<LunFacts> &out);

} // namespace krvadm

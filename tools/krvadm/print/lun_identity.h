// Who a LUN is, from the designators of its device identification page
// (VPD page 0x83): the one that names the logical unit, printed as udev
// names it under /dev/disk/by-id (scsi-ID) and multipath names the paths'
// group (its WWID): "3" and the hexadecimal digits of an NAA designator,
// "2" and those of an EUI-64 one, "1" and the text of a T10 vendor id (its
// blanks as '_'), "8" and a SCSI name string.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace krvadm {

struct Designator {
    uint8_t codeSet = 0;     // 1 binary, 2 ASCII, 3 UTF-8
    uint8_t association = 0; // 0 logical unit, 1 target port, 2 target device
    uint8_t type = 0;        // 1 T10 vendor id, 2 EUI-64, 3 NAA, 8 SCSI name, ...
    std::span<const uint8_t> identifier;
};

// The designators of the page's body (after its four-byte header); one cut
// short by the end of the body keeps what there is of it.
std::vector<Designator> designators(std::span<const uint8_t> body);

// The identity of the logical unit in the whole page (header included):
// the designator of the logical unit of the first kind of NAA, EUI-64, T10
// vendor id, SCSI name; nothing when the page names none.
std::optional<std::string> lunIdentity(std::span<const uint8_t> page);

} // namespace krvadm

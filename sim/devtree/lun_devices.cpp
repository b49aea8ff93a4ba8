/*
 * Numbers the world's LUNs in one walk, with separate running counters for disks and tapes and the
 * length of the result as the generic number. Names and device numbers depend on position alone,
 * so a change to the order of the walk or to what it skips renumbers the devices that follow.
 */
#include "devtree/lun_devices.h"

#include <array>
#include <climits>

namespace pqdsim {

namespace {

constexpr uint32_t kTapeMajor = 9;
constexpr uint32_t kGenericMajor = 21;
constexpr uint32_t kExtendedMajor = 259;
constexpr uint32_t kPartitionsPerDisk = 16;
constexpr std::size_t kDisksPerMajor = 16;
// The sixteen majors of the disk driver, sixteen disks each.
constexpr std::array<uint32_t, 16> kDiskMajors = {8, 65, 66, 67, 68, 69, 70, 71, 128, 129, 130, 131, 132, 133, 134, 135};

} // namespace

// Works from the last letter back; the - 1 makes up for there being no zero digit. Disk 26 gives
// 'a', then n = 0 gives another: "sdaa"; 701 gives "sdzz". n is signed so that it can reach -1 and
// end the loop.
std::string diskName(std::size_t k) {
    std::string letters;
    long long n = static_cast<long long>(k);
    do {
        letters.insert(letters.begin(), static_cast<char>('a' + n % 26));
        n = n / 26 - 1;
    } while (n >= 0);
    return "sd" + letters;
}

// Disk 17 is the second of the second major: 65, minor 16. From disk 256 on, the extended major
// counts minors singly.
DeviceNumber diskNumber(std::size_t k) {
    if (k < kDiskMajors.size() * kDisksPerMajor)
        return {kDiskMajors[k / kDisksPerMajor], static_cast<uint32_t>(k % kDisksPerMajor) * kPartitionsPerDisk};
    return {kExtendedMajor, static_cast<uint32_t>(k - kDiskMajors.size() * kDisksPerMajor)};
}

std::vector<LunDevice> lunDevices(const World &w) {
    std::vector<LunDevice> out;
    std::size_t disks = 0, tapes = 0;
    for (const Adapter &a : w.adapters)
        for (const Port &p : a.ports)
            for (const RemotePort &r : p.discovered) {
                // Skipped ports and LUNs use up no number.
                if (r.scsiTarget < 0)
                    continue;
                for (const Lun &lun : r.luns) {
                    if (lun.number > INT32_MAX)
                        continue;
                    LunDevice d;
                    d.host = p.scsiHost;
                    d.target = r.scsiTarget;
                    d.lun = static_cast<uint32_t>(lun.number);
                    d.tape = lun.peripheralType == kPeripheralTape;
                    if (d.tape) {
                        d.node = "st" + std::to_string(tapes);
                        d.number = {kTapeMajor, static_cast<uint32_t>(tapes++)};
                    } else {
                        d.node = diskName(disks);
                        d.number = diskNumber(disks++);
                        d.bytes = lun.blocks * lun.blockSize;
                    }
                    d.generic = "sg" + std::to_string(out.size());
                    d.genericNumber = {kGenericMajor, static_cast<uint32_t>(out.size())};
                    out.push_back(std::move(d));
                }
            }
    return out;
}

} // namespace pqdsim

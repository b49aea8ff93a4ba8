// A world for the SCSI and mapping tests: adapter 0 with two online ports,
// each with a target port behind it; adapter 1 with a port of its own. The
// second port's WWN and its target's WWN end in a zero byte. The LUNs cover
// peripheral, flat-space and eight-byte addressing, a tape, a disk above
// 2 TiB and a LUN the OS made no device of.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "korvan/hba.h"
#include "support/sim_fixture.h"

namespace korvan::test {

inline HBA_WWN wwn(std::array<uint8_t, 8> bytes) {
    HBA_WWN w;
    std::memcpy(w.wwn, bytes.data(), 8);
    return w;
}

inline const HBA_WWN kPort0 = wwn({0x10, 0, 0, 0xe0, 0x8b, 0, 0, 0x01});
inline const HBA_WWN kPort1 = wwn({0x10, 0, 0, 0xe0, 0x8b, 0, 0x01, 0x00});
inline const HBA_WWN kOtherAdapterPort = wwn({0x10, 0, 0, 0xe0, 0x8b, 0, 0, 0x02});
inline const HBA_WWN kTargetA = wwn({0x50, 0x06, 0x01, 0x61, 0, 0, 0, 0x10});
inline const HBA_WWN kTargetB = wwn({0x50, 0x06, 0x01, 0x69, 0, 0, 0x01, 0x00});
inline const HBA_WWN kNoSuchPort = wwn({0x50, 0x06, 0x01, 0x6f, 0, 0, 0, 0x99});

// FCP LUNs as the mappings report them.
constexpr uint64_t kLun0 = 0;
constexpr uint64_t kLun1 = 0x0001000000000000ull;
constexpr uint64_t kTapeLun = 0x0002000000000000ull;
constexpr uint64_t kBigDiskLun = 0x0003000000000000ull;
constexpr uint64_t kMissingLun = 0x0009000000000000ull;

std::string scsiWorld(std::string_view driver = "8.2.0.30");

// The library started on scsiWorld, a handle open on each adapter, the
// journal cleared.
class ScsiWorldTest : public SimTest {
  protected:
    void open(std::string_view driver = "8.2.0.30");
    HBA_HANDLE adapter0 = 0; // two ports
    HBA_HANDLE adapter1 = 0; // another adapter
    HBA_HANDLE noPorts = 0;  // an adapter without ports
};

// Big-endian reading of wire bytes.
inline uint64_t bigEndian(const uint8_t *bytes, std::size_t n) {
    uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i)
        v = (v << 8) | bytes[i];
    return v;
}

} // namespace korvan::test

// SCSI commands to one LUN of a target port, as krvadm sends them: through
// the version 2 entry points, with the adapter port that discovered the
// target as local port, or through the version 1 ones; and, in words, why a
// command did not succeed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "access/library.h"

namespace krvadm {

inline constexpr HBA_UINT32 kInquirySize = 255;
inline constexpr HBA_UINT32 kCapacitySize = 8;
inline constexpr HBA_UINT32 kCapacity16Size = 32;

// Where a command goes.
struct Destination {
    HBA_WWN target{};
    HBA_WWN local{}; // the adapter port that discovered the target
    uint64_t lun = 0; // the 64-bit FCP LUN
};

// What came back: the library's status, the SCSI status, the data and the
// sense data.
struct Answer {
    HBA_STATUS status = HBA_STATUS_OK;
    uint8_t scsiStatus = 0;
    std::vector<uint8_t> data;
    std::vector<uint8_t> sense;
};

class Session {
  public:
    Session(const Library &library, HBA_HANDLE handle, const Destination &d, bool v1)
        : api_(library.api()), handle_(handle), d_(d), v1_(v1) {}

    Answer inquiry(bool evpd, uint8_t page) const;
    Answer reportLuns(HBA_UINT32 size) const;
    Answer readCapacity() const;
    // READ CAPACITY(16), through the vendor library's extension of the
    // version 2 commands (the version 1 ones have none).
    Answer readCapacity16() const;

  private:
    const HBA_ENTRYPOINTSV2 &api_;
    HBA_HANDLE handle_;
    Destination d_;
    bool v1_;
};

// Nothing when the command succeeded; otherwise why not, starting with
// `what` ("READ CAPACITY: check condition: ILLEGAL REQUEST, ...").
std::optional<std::string> failureOf(const Answer &a, const std::string &what);

bool sameWwn(const HBA_WWN &a, const HBA_WWN &b);

// A target port WWN and a LUN as the command line gives them; nothing, with
// what is wrong said, when they are no such thing.
std::optional<HBA_WWN> targetArgument(const std::string &text);
std::optional<uint64_t> lunArgument(const std::string &text);

} // namespace krvadm

// A target port's device server: the SCSI commands the simulated targets
// answer, as SPC and SBC have a logical unit answer them. INQUIRY (standard
// data; with EVPD the pages 0x00, 0x80 and 0x83), REPORT LUNS and READ
// CAPACITY(10) and (16); anything else, an unknown LUN or a field out of range gives
// CHECK CONDITION with fixed-format sense data, ILLEGAL REQUEST and the
// matching additional sense code.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "world/model.h"

namespace pqdsim::scsi {

constexpr uint8_t kStatusGood = 0x00;
constexpr uint8_t kStatusCheckCondition = 0x02;
constexpr uint8_t kStatusBusy = 0x08;
constexpr uint8_t kStatusTaskSetFull = 0x28;

constexpr std::size_t kCdbSize = 16;

constexpr uint8_t kOpInquiry = 0x12;
constexpr uint8_t kOpReportLuns = 0xA0;
constexpr uint8_t kOpReadCapacity10 = 0x25;
constexpr uint8_t kOpServiceActionIn16 = 0x9E; // READ CAPACITY(16) is its service action 0x10
constexpr uint8_t kActionReadCapacity16 = 0x10;

struct Answer {
    uint8_t status = kStatusGood;
    std::vector<uint8_t> data;  // at most the CDB's allocation length
    std::vector<uint8_t> sense; // fixed format, with CHECK CONDITION only
};

// The LUN of the target with this FCP LUN, or null.
const Lun *findLun(const RemotePort &target, uint64_t fcpLun);

// Runs the command in `cdb` at the LUN `fcpLun` of `target`, which adapter
// `a` discovered. A status held for the LUN answers first, without running
// the command.
Answer execute(Adapter &a, const RemotePort &target, uint64_t fcpLun, std::span<const uint8_t, kCdbSize> cdb);

} // namespace pqdsim::scsi

// READ CAPACITY(16) through the exchange of the second API version: the
// command that tells the size of a unit of 2^32 blocks and more, where
// READ CAPACITY(10) stops at a last LBA of 0xFFFFFFFF. Exported beside the
// entry-point tables, for management tools.
#include "fabric/scsi_exchange.h"

namespace {

constexpr uint8_t kOpServiceActionIn16 = 0x9E;
constexpr uint8_t kActionReadCapacity16 = 0x10;
constexpr std::size_t kAllocationOffset = 10;
constexpr std::size_t kAllocationSize = 4;

korvan::Cdb readCapacity16Cdb(uint32_t responseSize) {
    korvan::Cdb cdb{kOpServiceActionIn16, kActionReadCapacity16};
    korvan::putBig(std::span(cdb).subspan(kAllocationOffset, kAllocationSize), responseSize);
    return cdb;
}

} // namespace

extern "C" HBA_STATUS KORVAN_ScsiReadCapacity16V2(HBA_HANDLE handle, HBA_WWN localPortWWN, HBA_WWN targetPortWWN,
                                                  HBA_UINT64 fcLUN, void *response, HBA_UINT32 *responseSize,
                                                  HBA_UINT8 *scsiStatus, void *sense, HBA_UINT32 *senseSize) {
    return korvan::sendCommand(handle, localPortWWN, targetPortWWN, static_cast<uint64_t>(fcLUN), readCapacity16Cdb,
                               {response, responseSize, scsiStatus, sense, senseSize});
}

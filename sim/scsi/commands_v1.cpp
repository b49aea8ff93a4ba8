// The SCSI commands of the first API version: the adapter access library
// builds INQUIRY, REPORT LUNS and READ CAPACITY itself and sends them to the
// target port. Data and sense come back with their lengths; a CHECK
// CONDITION shows as a sense length above 0.
#include <algorithm>
#include <array>
#include <cstring>

#include "control/journal.h"
#include "hba/fill.h"
#include "pqd/pqd.h"
#include "scsi/wire.h"
#include "scsi/reach.h"
#include "scsi/target.h"
#include "world/world.h"

using namespace pqdsim;

namespace {

using Cdb = std::array<uint8_t, scsi::kCdbSize>;

constexpr uint32_t kMaxPageCode = 0xFF;
constexpr uint32_t kMaxInquiryAllocation = 0xFFFF;

// The two sizes work both ways: room in the buffer on entry, bytes copied on return.
// argumentsInRange starts true so that a command with nothing more to check can leave it out.
struct Buffers {
    void *response;
    HBA_UINT32 *responseSize;
    void *sense;
    HBA_UINT32 *senseSize;
    bool argumentsInRange = true;
};

// Both size pointers are required, but a buffer may be null when its size is 0.
bool valid(const Buffers &b) {
    return b.argumentsInRange && b.responseSize && b.senseSize && (b.response || !*b.responseSize) &&
           (b.sense || !*b.senseSize);
}

// A status other than GOOD or CHECK CONDITION has no place in this API but
// the result: BUSY and TASK SET FULL as a busy target, others as a failure.
HBA_STATUS statusResult(uint8_t status) {
    if (status == scsi::kStatusBusy || status == scsi::kStatusTaskSetFull)
        return HBA_STATUS_ERROR_TARGET_BUSY;
    return HBA_STATUS_ERROR;
}

// The path the three commands share once their CDB is built. An unknown adapter is reported ahead
// of bad arguments, and the sizes are written back only after the command was executed, so an
// earlier return leaves them as the caller set them.
HBA_STATUS send(Call &call, uint32_t adapter, HBA_WWN *portWWN, uint64_t fcpLun, const Cdb &cdb, const Buffers &b) {
    if (portWWN)
        call.buffer(portWWN, sizeof *portWWN);
    if (call.injected())
        return call.result(static_cast<HBA_STATUS>(*call.injected()));
    auto lock = readWorld();
    Adapter *a = findAdapter(adapter);
    if (!a)
        return call.result(HBA_STATUS_ERROR_ILLEGAL_INDEX);
    if (!portWWN || !valid(b))
        return call.result(HBA_STATUS_ERROR_ARG);
    RemotePort *target = nullptr;
    if (HBA_STATUS reached = reachTarget(*a, fromHbaWwn(*portWWN), target); reached != HBA_STATUS_OK)
        return call.result(reached);
    scsi::Answer answer = scsi::execute(*a, *target, fcpLun, cdb);
    // An answer too long for the buffer is cut without an error: 36 bytes into room for 8 gives 8
    // bytes and a response size of 8.
    std::size_t dataBytes = std::min<std::size_t>(answer.data.size(), *b.responseSize);
    std::size_t senseBytes = std::min<std::size_t>(answer.sense.size(), *b.senseSize);
    // With nothing to copy the buffer may be null, which memcpy must not be given.
    if (dataBytes)
        std::memcpy(b.response, answer.data.data(), dataBytes);
    if (senseBytes)
        std::memcpy(b.sense, answer.sense.data(), senseBytes);
    *b.responseSize = static_cast<HBA_UINT32>(dataBytes);
    *b.senseSize = static_cast<HBA_UINT32>(senseBytes);
    call.buffer(b.response, dataBytes);
    call.buffer(b.sense, senseBytes);
    if (answer.status == scsi::kStatusGood)
        return call.result(HBA_STATUS_OK);
    // With sense copied the result is OK and the caller learns of the condition from the sense
    // size. With a sense size of 0 on entry, the result has to tell it.
    if (answer.status == scsi::kStatusCheckCondition)
        // Sense that finds no room cannot say so itself.
        return call.result(senseBytes ? HBA_STATUS_OK : HBA_STATUS_SCSI_CHECK_CONDITION);
    return call.result(statusResult(answer.status));
}

// The sizes go into the call record and the CDB before send checks the pointers, so a null pointer
// has to count as 0 here.
uint64_t sizeArg(const HBA_UINT32 *size) { return size ? *size : 0; }

} // namespace

extern "C" HBA_STATUS SendScsiInquiry(uint32_t adapter, HBA_WWN *portWWN, HBA_UINT64 fcLUN, HBA_UINT8 evpd,
                                      HBA_UINT32 pageCode, void *response, HBA_UINT32 *responseSize, void *sense,
                                      HBA_UINT32 *senseSize) {
    Call call("SendScsiInquiry", adapter, {static_cast<uint64_t>(fcLUN), evpd, pageCode, sizeArg(responseSize), sizeArg(senseSize)});
    // Any nonzero evpd sets the one EVPD bit. The page code is cut to a byte here, but send
    // refuses one above 0xFF through argumentsInRange, so 0x183 is never sent as page 0x83.
    Cdb cdb{scsi::kOpInquiry, static_cast<uint8_t>(evpd ? 1 : 0), static_cast<uint8_t>(pageCode)};
    // The allocation length of INQUIRY has 16 bits, so a buffer of 70000 bytes is announced as
    // 65535.
    writeBig(std::span(cdb).subspan(3, 2), std::min<uint64_t>(sizeArg(responseSize), kMaxInquiryAllocation));
    return send(call, adapter, portWWN, static_cast<uint64_t>(fcLUN), cdb,
                {response, responseSize, sense, senseSize, pageCode <= kMaxPageCode});
}

extern "C" HBA_STATUS SendReportLUNs(uint32_t adapter, HBA_WWN *portWWN, void *response, HBA_UINT32 *responseSize,
                                     void *sense, HBA_UINT32 *senseSize) {
    Call call("SendReportLUNs", adapter, {sizeArg(responseSize), sizeArg(senseSize)});
    Cdb cdb{scsi::kOpReportLuns};
    // The allocation length of REPORT LUNS has 32 bits, so the response size fits without a limit.
    writeBig(std::span(cdb).subspan(6, 4), sizeArg(responseSize));
    // The command always goes to LUN 0, as the caller names no LUN.
    return send(call, adapter, portWWN, 0, cdb, {response, responseSize, sense, senseSize});
}

extern "C" HBA_STATUS SendReadCapacity(uint32_t adapter, HBA_WWN *portWWN, HBA_UINT64 fcLUN, void *response,
                                       HBA_UINT32 *responseSize, void *sense, HBA_UINT32 *senseSize) {
    Call call("SendReadCapacity", adapter, {static_cast<uint64_t>(fcLUN), sizeArg(responseSize), sizeArg(senseSize)});
    Cdb cdb{scsi::kOpReadCapacity10};
    // READ CAPACITY (10) has no allocation length, so the response size limits only what send
    // copies back.
    return send(call, adapter, portWWN, static_cast<uint64_t>(fcLUN), cdb, {response, responseSize, sense, senseSize});
}

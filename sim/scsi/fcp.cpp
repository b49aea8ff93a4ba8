// SendFcpCmd: one FCP exchange with a target port. The FCP_CMND names the
// LUN, carries the CDB and FCP_DL; the target's data comes back (at most
// FCP_DL bytes and at most the caller's buffer) and the FCP_RSP carries the
// SCSI status in byte 11, eight bytes of response information from byte 24
// and the sense data from byte 32.
#include <algorithm>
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

// The LUN fills bytes 0 to 7, the CDB starts at 12, and FCP_DL ends the 32 bytes. A longer
// FCP_CMND is accepted, but only these bytes are used.
constexpr std::size_t kCmndSize = 32;
constexpr std::size_t kCdbOffset = 12;
constexpr std::size_t kDlOffset = 28;
constexpr uint8_t kReadData = 0x02;
constexpr uint8_t kWriteData = 0x01;
// The upper six bits of byte 11 give the length of additional CDB bytes; the lower two are the
// read and write flags.
constexpr uint8_t kAdditionalCdbMask = 0xFC;

constexpr std::size_t kRspHeaderSize = 24;
constexpr std::size_t kRspInfoSize = 8;
constexpr uint8_t kRspLenValid = 0x01;
constexpr uint8_t kSnsLenValid = 0x02;
constexpr uint8_t kResidOver = 0x04;
constexpr uint8_t kResidUnder = 0x08;
constexpr uint8_t kRspCodeComplete = 0x00;
constexpr uint8_t kRspCodeBadCmnd = 0x02;
constexpr uint8_t kRspCodeTmfNotSupported = 0x04;

// What run hands to buildRsp. A refused command keeps the empty answer and a transfer of 0.
struct Exchange {
    uint8_t responseCode = kRspCodeComplete;
    scsi::Answer answer;
    uint32_t fcpDl = 0;
    std::size_t transferred = 0;
};

std::vector<uint8_t> buildRsp(const Exchange &x) {
    const auto &sense = x.answer.sense;
    std::vector<uint8_t> rsp(kRspHeaderSize + kRspInfoSize + sense.size(), 0);
    std::span<uint8_t> r(rsp);
    rsp[10] = kRspLenValid;
    rsp[11] = x.answer.status;
    // With FCP_DL 20 and 36 bytes of data, the residual is 16 over. With FCP_DL 96 and the same 36
    // bytes all transferred, it is 60 under. A caller's buffer of 20 bytes makes that 76 under,
    // since the residual counts what was really passed on.
    if (x.answer.data.size() > x.fcpDl) {
        rsp[10] |= kResidOver;
        writeBig(r.subspan(12, 4), x.answer.data.size() - x.fcpDl);
    } else if (x.transferred < x.fcpDl) {
        rsp[10] |= kResidUnder;
        writeBig(r.subspan(12, 4), x.fcpDl - x.transferred);
    }
    if (!sense.empty()) {
        rsp[10] |= kSnsLenValid;
        writeBig(r.subspan(16, 4), sense.size());
    }
    writeBig(r.subspan(20, 4), kRspInfoSize);
    // The response code is the fourth byte of the response information, byte 27 of the FCP_RSP.
    rsp[kRspHeaderSize + 3] = x.responseCode;
    std::copy(sense.begin(), sense.end(), rsp.begin() + kRspHeaderSize + kRspInfoSize);
    return rsp;
}

// Runs the command of a well-formed FCP_CMND; the response code says why
// another was not run.
Exchange run(Adapter &a, const RemotePort &target, std::span<const uint8_t, kCmndSize> cmnd, uint32_t room) {
    Exchange x;
    // Read ahead of the checks, so that a refused command still reports its whole FCP_DL as an
    // underrun.
    x.fcpDl = static_cast<uint32_t>(readBig(cmnd.subspan(kDlOffset, 4)));
    uint8_t taskManagement = cmnd[10];
    uint8_t flags = cmnd[11];
    if (taskManagement != 0) {
        x.responseCode = kRspCodeTmfNotSupported;
        return x;
    }
    // A CDB longer than the fixed field, or data in both directions at once, is refused without
    // reaching the target.
    if ((flags & kAdditionalCdbMask) || ((flags & kReadData) && (flags & kWriteData))) {
        x.responseCode = kRspCodeBadCmnd;
        return x;
    }
    x.answer = scsi::execute(a, target, readBig(cmnd.subspan(0, 8)), cmnd.subspan<kCdbOffset, scsi::kCdbSize>());
    // Data goes back only when the command asked to read, and the smallest of three limits counts:
    // 36 bytes of data, FCP_DL 96 and room for 20 transfer 20.
    if (flags & kReadData)
        x.transferred = std::min<std::size_t>({x.answer.data.size(), x.fcpDl, room});
    return x;
}

} // namespace

extern "C" HBA_STATUS SendFcpCmd(uint32_t adapter, HBA_WWN *targetWWN, void *fcpCmnd, HBA_UINT32 fcpCmndSize,
                                 void *data, HBA_UINT32 *dataSize, void *fcpRsp, HBA_UINT32 *fcpRspSize) {
    Call call("SendFcpCmd", adapter,
              {fcpCmndSize, dataSize ? *dataSize : 0u, fcpRspSize ? *fcpRspSize : 0u});
    if (targetWWN)
        call.buffer(targetWWN, sizeof *targetWWN);
    if (fcpCmnd)
        call.buffer(fcpCmnd, fcpCmndSize);
    if (call.injected())
        return call.result(static_cast<HBA_STATUS>(*call.injected()));
    auto lock = readWorld();
    Adapter *a = findAdapter(adapter);
    if (!a)
        return call.result(HBA_STATUS_ERROR_ILLEGAL_INDEX);
    // The data buffer may be null when its size is 0, but the response buffer is required whatever
    // its size.
    if (!targetWWN || !fcpCmnd || fcpCmndSize < kCmndSize || !dataSize || (!data && *dataSize) || !fcpRsp ||
        !fcpRspSize)
        return call.result(HBA_STATUS_ERROR_ARG);
    RemotePort *target = nullptr;
    // A target that cannot be reached gives an HBA status and no FCP_RSP, and both sizes stay as
    // they were.
    if (HBA_STATUS reached = reachTarget(*a, fromHbaWwn(*targetWWN), target); reached != HBA_STATUS_OK)
        return call.result(reached);
    std::span<const uint8_t, kCmndSize> cmnd(static_cast<const uint8_t *>(fcpCmnd), kCmndSize);
    Exchange x = run(*a, *target, cmnd, *dataSize);
    if (x.transferred)
        std::memcpy(data, x.answer.data.data(), x.transferred);
    *dataSize = static_cast<HBA_UINT32>(x.transferred);
    std::vector<uint8_t> rsp = buildRsp(x);
    // A short buffer cuts the response from the end: 18 bytes of sense make 50 bytes, and room for
    // 32 keeps the header and response information but no sense, though the header still gives its
    // length as 18.
    std::size_t rspBytes = std::min<std::size_t>(rsp.size(), *fcpRspSize);
    std::memcpy(fcpRsp, rsp.data(), rspBytes);
    *fcpRspSize = static_cast<HBA_UINT32>(rspBytes);
    call.buffer(data, x.transferred);
    call.buffer(fcpRsp, rspBytes);
    // OK means that an FCP_RSP came back. A SCSI error or a refused command shows only inside it,
    // so the caller has to look at the status and the response code.
    return call.result(HBA_STATUS_OK);
}

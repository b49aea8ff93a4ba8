/*
 * Sends SCSI commands to one LUN and brings both versions of the entry points to one Answer. Each
 * command method of Session hands two lambdas to `send`, which runs the one the session's flag
 * picks and evens out what they return. A caller passes the Answer to failureOf before it parses
 * the data. The last functions turn command-line text into a target WWN or a LUN and say what is
 * wrong with it.
 */
#include "access/scsi_session.h"

#include <algorithm>
#include <cstring>

#include "arguments.h"
#include "korvan/scsi.h"
#include "command.h"
#include "print/scsi_decode.h"

namespace krvadm {

namespace {

constexpr HBA_UINT32 kSenseSize = 96;
constexpr uint8_t kStatusGood = 0x00;
constexpr uint8_t kStatusCheckCondition = 0x02;

// One command, either version. `v1` and `v2` call the entry points.
template <typename V1, typename V2> Answer send(bool version1, HBA_UINT32 size, V1 v1, V2 v2) {
    Answer a;
    a.data.assign(size, 0);
    a.sense.assign(kSenseSize, 0);
    if (version1) {
        a.status = v1(a.data.data(), size, a.sense.data(), kSenseSize);
        // The version 1 calls have no output for the SCSI status; a check condition comes as the
        // library's status and is copied, so both versions read alike. Nor do they return lengths,
        // so the buffers keep full size, zeros behind what was written.
        if (a.status == HBA_STATUS_SCSI_CHECK_CONDITION)
            a.scsiStatus = kStatusCheckCondition;
        return a;
    }
    HBA_UINT32 dataSize = size, senseSize = kSenseSize;
    a.status = v2(a.data.data(), &dataSize, &a.scsiStatus, a.sense.data(), &senseSize);
    // The returned length is capped by the room offered: 36 bytes shrink the data to 36, while a
    // claim of 300 for a 255-byte buffer leaves 255.
    a.data.resize(std::min(dataSize, size));
    a.sense.resize(std::min(senseSize, kSenseSize));
    return a;
}

template <typename F, typename... Args> HBA_STATUS call(F f, Args... args) {
    // An entry point the library leaves null becomes a status that failureOf can put into words,
    // instead of a call through a null pointer.
    return f ? f(args...) : HBA_STATUS_ERROR_NOT_SUPPORTED;
}

} // namespace

Answer Session::inquiry(bool evpd, uint8_t page) const {
    auto lun = static_cast<HBA_UINT64>(d_.lun);
    return send(
        v1_, kInquirySize,
        [&](void *r, HBA_UINT32 n, void *s, HBA_UINT32 sn) {
            return call(api_.ScsiInquiryHandler, handle_, d_.target, lun, evpd ? 1 : 0, page, r, n, s, sn);
        },
        [&](void *r, HBA_UINT32 *n, HBA_UINT8 *st, void *s, HBA_UINT32 *sn) {
            return call(api_.ScsiInquiryV2Handler, handle_, d_.local, d_.target, lun, evpd ? 1 : 0, page, r, n, st, s,
                        sn);
        });
}

Answer Session::reportLuns(HBA_UINT32 size) const {
    return send(
        v1_, size,
        [&](void *r, HBA_UINT32 n, void *s, HBA_UINT32 sn) {
            return call(api_.ReportLUNsHandler, handle_, d_.target, r, n, s, sn);
        },
        [&](void *r, HBA_UINT32 *n, HBA_UINT8 *st, void *s, HBA_UINT32 *sn) {
            return call(api_.ScsiReportLUNsV2Handler, handle_, d_.local, d_.target, r, n, st, s, sn);
        });
}

Answer Session::readCapacity() const {
    auto lun = static_cast<HBA_UINT64>(d_.lun);
    return send(
        v1_, kCapacitySize,
        [&](void *r, HBA_UINT32 n, void *s, HBA_UINT32 sn) {
            return call(api_.ReadCapacityHandler, handle_, d_.target, lun, r, n, s, sn);
        },
        [&](void *r, HBA_UINT32 *n, HBA_UINT8 *st, void *s, HBA_UINT32 *sn) {
            return call(api_.ScsiReadCapacityV2Handler, handle_, d_.local, d_.target, lun, r, n, st, s, sn);
        });
}

// A version 1 session gets "not supported" with nothing sent, yet its Answer still holds 32 zero
// bytes, so the status has to be looked at before the data.
Answer Session::readCapacity16() const {
    auto lun = static_cast<HBA_UINT64>(d_.lun);
    return send(
        v1_, kCapacity16Size,
        [&](void *, HBA_UINT32, void *, HBA_UINT32) { return HBA_STATUS_ERROR_NOT_SUPPORTED; },
        [&](void *r, HBA_UINT32 *n, HBA_UINT8 *st, void *s, HBA_UINT32 *sn) {
            return KORVAN_ScsiReadCapacity16V2(handle_, d_.local, d_.target, lun, r, n, st, s, sn);
        });
}

std::optional<std::string> failureOf(const Answer &a, const std::string &what) {
    // Tested before the general status because the sense data says more than a status name. Both
    // fields count: a version 2 call may return HBA_STATUS_OK and tell of the check condition in
    // scsiStatus alone.
    if (a.status == HBA_STATUS_SCSI_CHECK_CONDITION || a.scsiStatus == kStatusCheckCondition) {
        auto sense = parseSense(a.sense);
        return what + ": check condition: " + (sense ? describeSense(*sense) : std::string("no sense data"));
    }
    if (a.status != HBA_STATUS_OK)
        return what + " failed: " + statusName(a.status);
    // Reached only when the library call itself succeeded but the SCSI status is some other one,
    // such as 0x08.
    if (a.scsiStatus != kStatusGood)
        return what + ": SCSI status " + scsiStatusName(a.scsiStatus);
    return std::nullopt;
}

bool sameWwn(const HBA_WWN &a, const HBA_WWN &b) { return std::memcmp(a.wwn, b.wwn, sizeof a.wwn) == 0; }

std::optional<HBA_WWN> targetArgument(const std::string &text) {
    auto bytes = parseWwn(text);
    if (!bytes) {
        usage("not a port WWN: " + text + " (" + kWwnForms + ")");
        return std::nullopt;
    }
    HBA_WWN wwn{};
    std::memcpy(wwn.wwn, bytes->data(), bytes->size());
    return wwn;
}

std::optional<uint64_t> lunArgument(const std::string &text) {
    auto lun = parseLunText(text);
    if (!lun)
        usage("not a LUN: " + text + " (a LUN number, eight bytes such as 00:05:00:00:00:00:00:00, or 0x...)");
    return lun;
}

} // namespace krvadm

/*
 * Turns the cause of a link going down into counter increments by way of one constant table.
 * Names, indexes and increments are all looked up in that table, so a new cause needs a row there
 * besides its enumerator. The table's order is the order in which linkCauseAt lists the causes.
 */
#include "links/link_cause.h"

#include <array>

#include "hba/statistics.h"

namespace pqdsim {

namespace {

struct CauseCounts {
    LinkCause cause;
    const char *name;
    PortCounters by;
};

// Amounts left out are 0 and the time fields keep their defaults: counts(1, 0, 0, 1) is one link
// failure and one NOS.
PortCounters counts(int64_t linkFailures, int64_t lossesOfSync, int64_t lossesOfSignal, int64_t nos = 0,
                    int64_t primitiveErrors = 0, int64_t invalidWords = 0, int64_t invalidCrcs = 0) {
    PortCounters c;
    c.linkFailureCount = linkFailures;
    c.lossOfSyncCount = lossesOfSync;
    c.lossOfSignalCount = lossesOfSignal;
    c.nosCount = nos;
    c.primitiveSeqProtocolErrCount = primitiveErrors;
    c.invalidTxWordCount = invalidWords;
    c.invalidCRCCount = invalidCrcs;
    return c;
}

// A lost signal also loses sync; a poor signal brings invalid words and
// CRCs before sync goes; a link down for longer than the timeout is a link
// failure.
const std::array<CauseCounts, 6> kCauses = {{
    {LinkCause::LinkFailure, "link-failure", counts(1, 0, 0)},
    {LinkCause::LossOfSignal, "loss-of-signal", counts(1, 1, 1)},
    {LinkCause::LossOfSync, "loss-of-sync", counts(1, 3, 0, 0, 0, 48, 2)},
    {LinkCause::Offline, "offline", counts(1, 0, 0, 1)},
    {LinkCause::Reset, "reset", counts(0, 0, 0, 0, 1)},
    {LinkCause::Unknown, "unknown", counts(0, 0, 0)},
}};

} // namespace

const char *linkCauseName(LinkCause cause) {
    for (const auto &c : kCauses)
        if (c.cause == cause)
            return c.name;
    // Reached only for a value without a row in the table.
    return "";
}

std::optional<LinkCause> linkCauseAt(std::size_t index) {
    return index < kCauses.size() ? std::optional(kCauses[index].cause) : std::nullopt;
}

// The whole name must match, case included; anything else gives no cause.
std::optional<LinkCause> linkCauseNamed(const std::string &name) {
    for (const auto &c : kCauses)
        if (name == c.name)
            return c.cause;
    return std::nullopt;
}

// Unknown has a row of zeros, so it goes the same way as the others and adds nothing.
void countLinkDown(Adapter &a, std::size_t port, LinkCause cause) {
    for (const auto &c : kCauses)
        if (c.cause == cause)
            addToCounters(a, port, c.by);
}

} // namespace pqdsim

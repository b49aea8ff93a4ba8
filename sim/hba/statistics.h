// The ports' counters: what the world gives in each port's "statistics"
// object, growing with the traffic the simulated adapters carry and, while
// the port is online, with the load the world gives in its "load" object
// (frames and bytes per second each way, link errors per hour), reckoned
// from the time that passed, as a port's counters move on hardware; saved
// one item per port.
#pragma once

#include <cstddef>
#include <cstdint>

#include "world/model.h"

namespace pqdsim {

// The seconds since the last reset count from `since` (seconds of the
// system clock when the adapter powered on or the counters were reset), on
// top of what the world gives.
struct PortCounters {
    int64_t since = 0;
    int64_t loadSince = 0; // milliseconds of the system clock the load counts from; 0: none yet
    int64_t secondsSinceLastReset = 0;
    int64_t txFrames = 0, txWords = 0, rxFrames = 0, rxWords = 0;
    int64_t lipCount = 0, nosCount = 0, errorFrames = 0, dumpedFrames = 0;
    int64_t linkFailureCount = 0, lossOfSyncCount = 0, lossOfSignalCount = 0;
    int64_t primitiveSeqProtocolErrCount = 0, invalidTxWordCount = 0, invalidCRCCount = 0;
};

const Part &statisticsPart();

// The counters of a port of the adapter as they read now, the load since
// they were last settled included (all zero for a port it lacks).
PortCounters counters(const Adapter &a, std::size_t port);
// Settles the port's load into its counters: before its state changes, so
// that the load counts only while the port is online.
// The changes below add to the counters; the load counts on top of them.
void settleLoad(Adapter &a, std::size_t port);
// One frame sent and one received on the port, carrying these payloads.
void recordExchange(Adapter &a, std::size_t port, std::size_t requestBytes, std::size_t responseBytes);
void countLinkFailure(Adapter &a, std::size_t port);
// Every counter of the port grows by those of `by` (its time unused).
void addToCounters(Adapter &a, std::size_t port, const PortCounters &by);
// Every counter back to 0, the seconds counted from now.
void resetCounters(Adapter &a, std::size_t port);

} // namespace pqdsim

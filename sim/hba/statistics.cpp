// Port statistics: counters that grow with the traffic the simulated
// adapters carry.
#include <chrono>

#include "control/journal.h"
#include "hba/changes.h"
#include "hba/counters.h"
#include "pqd/pqd.h"
#include "pqdsim/control.h"
#include "world/world.h"

namespace pqdsim {

namespace {

// Frame header, start and end of frame and CRC around every payload.
constexpr int64_t kFrameOverheadWords = 9;

int64_t frameWords(std::size_t payloadBytes) {
    return kFrameOverheadWords + static_cast<int64_t>((payloadBytes + 3) / 4);
}

void fillStatistics(const PortCounters &c, HBA_PORTSTATISTICS &out) {
    for (const CounterField &field : kCounterFields)
        out.*field.record = c.*field.model;
    auto running = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - c.since);
    out.SecondsSinceLastReset = c.secondsSinceLastReset + running.count();
}

} // namespace

void recordExchange(Port &p, std::size_t requestBytes, std::size_t responseBytes) {
    ++p.counters.txFrames;
    p.counters.txWords += frameWords(requestBytes);
    ++p.counters.rxFrames;
    p.counters.rxWords += frameWords(responseBytes);
}

} // namespace pqdsim

using namespace pqdsim;

extern "C" HBA_STATUS GetPortStatistics(uint32_t adapter, uint32_t port, HBA_PORTSTATISTICS *statistics) {
    Call call("GetPortStatistics", adapter, {port});
    if (call.injected())
        return call.result(static_cast<HBA_STATUS>(*call.injected()));
    auto lock = lockWorld();
    const Port *p = findPort(adapter, port);
    if (!p)
        return call.result(HBA_STATUS_ERROR_ILLEGAL_INDEX);
    if (!statistics)
        return call.result(HBA_STATUS_ERROR_ARG);
    fillStatistics(p->counters, *statistics);
    call.buffer(statistics, sizeof *statistics);
    return call.result(HBA_STATUS_OK);
}

extern "C" int pqdsim_add_traffic(uint32_t adapter, uint32_t port, uint32_t exchanges, uint32_t bytes) {
    auto lock = lockWorld();
    Port *p = controlledPort(adapter, port);
    if (!p)
        return -1;
    for (uint32_t i = 0; i < exchanges; ++i)
        recordExchange(*p, bytes, bytes);
    return 0;
}

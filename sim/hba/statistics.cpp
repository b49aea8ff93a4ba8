// Port statistics.
#include "control/journal.h"
#include "hba/fill.h"
#include "pqd/pqd.h"
#include "world/world.h"

using namespace pqdsim;

namespace {

void fillStatistics(const PortCounters &c, HBA_PORTSTATISTICS &out) {
    out.SecondsSinceLastReset = c.secondsSinceLastReset;
    out.TxFrames = c.txFrames;
    out.TxWords = c.txWords;
    out.RxFrames = c.rxFrames;
    out.RxWords = c.rxWords;
    out.LIPCount = c.lipCount;
    out.NOSCount = c.nosCount;
    out.ErrorFrames = c.errorFrames;
    out.DumpedFrames = c.dumpedFrames;
    out.LinkFailureCount = c.linkFailureCount;
    out.LossOfSyncCount = c.lossOfSyncCount;
    out.LossOfSignalCount = c.lossOfSignalCount;
    out.PrimitiveSeqProtocolErrCount = c.primitiveSeqProtocolErrCount;
    out.InvalidTxWordCount = c.invalidTxWordCount;
    out.InvalidCRCCount = c.invalidCRCCount;
}

} // namespace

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

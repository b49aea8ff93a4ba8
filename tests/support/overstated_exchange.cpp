// SendFcpCmd for the code linked into the tests: the simulator's (the next
// definition of the name), with the data length overstated on request.
#include "support/overstated_exchange.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>

#include "pqd/pqd.h"

namespace {

std::atomic<int> gOverstated{0};
std::atomic<uint32_t> gExtra{0};

} // namespace

namespace korvan::test {

void overstateExchanges(int exchanges, uint32_t extra) {
    gExtra = extra;
    gOverstated = exchanges;
}

} // namespace korvan::test

extern "C" HBA_STATUS SendFcpCmd(uint32_t adapter, HBA_WWN *targetWWN, void *fcpCmnd, HBA_UINT32 fcpCmndSize,
                                 void *data, HBA_UINT32 *dataSize, void *fcpRsp, HBA_UINT32 *fcpRspSize) {
    using Fn = HBA_STATUS (*)(uint32_t, HBA_WWN *, void *, HBA_UINT32, void *, HBA_UINT32 *, void *, HBA_UINT32 *);
    static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "SendFcpCmd"));
    if (!real)
        std::abort();
    const HBA_UINT32 room = dataSize ? *dataSize : 0;
    HBA_STATUS status = real(adapter, targetWWN, fcpCmnd, fcpCmndSize, data, dataSize, fcpRsp, fcpRspSize);
    if (dataSize && gOverstated.load() > 0 && gOverstated.fetch_sub(1) > 0)
        *dataSize = room + gExtra.load();
    return status;
}

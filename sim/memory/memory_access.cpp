// ReadMem and WriteMem: the host's byte access to adapter memory.
#include "control/journal.h"
#include "memory/memory_part.h"
#include "power/power_cuts.h"
#include "pqd/pqd.h"
#include "world/world.h"

using namespace pqdsim;

namespace {
constexpr uint32_t kMemoryFailed = 1;
}

// The read lock is enough here, where WriteMem takes lockWorld because it changes the RAM or a
// mapped region.
extern "C" uint32_t ReadMem(uint32_t adapter, void *buffer, uint32_t offset, uint32_t size) {
    Call call("ReadMem", adapter, {offset, size});
    // An injected result ends the call before the adapter is looked up, so the caller's buffer
    // stays as it was.
    if (call.injected())
        return call.result(static_cast<uint32_t>(*call.injected()));
    auto lock = readWorld();
    Adapter *a = findAdapter(adapter);
    if (!a || (!buffer && size))
        return call.result(kMemoryFailed);
    if (!memory(*a).read(offset, {static_cast<uint8_t *>(buffer), size}))
        return call.result(kMemoryFailed);
    // Recorded only after the read, when the buffer holds the bytes that were fetched.
    call.buffer(buffer, size);
    return call.result(0u);
}

extern "C" uint32_t WriteMem(uint32_t adapter, const void *buffer, uint32_t offset, uint32_t size) {
    Call call("WriteMem", adapter, {offset, size});
    if (buffer)
        call.buffer(buffer, size);
    if (call.injected())
        return call.result(static_cast<uint32_t>(*call.injected()));
    auto lock = lockWorld();
    Adapter *a = findAdapter(adapter);
    if (!a || (!buffer && size) || cutsPower(*a, {PowerCutPoint::MemoryWrite, PowerCutPoint::Step}))
        return call.result(kMemoryFailed);
    if (!memory(*a).write(offset, {static_cast<const uint8_t *>(buffer), size}))
        return call.result(kMemoryFailed);
    return call.result(0u);
}

// Operations the simulated adapters do not model yet: each is journalled and
// answers with a failure, never with a success it did not earn.
#include "control/journal.h"
#include "pqd/pqd.h"

using pqdsim::Call;

namespace {
constexpr uint32_t kCommandFailed = 1;

uint32_t failed(const char *operation, uint32_t adapter) {
    Call call(operation, adapter);
    return call.result(kCommandFailed);
}
} // namespace

extern "C" {

uint32_t IssueMbox(uint32_t adapter, void *, uint32_t, uint32_t) { return failed("IssueMbox", adapter); }
uint32_t ReadMem(uint32_t adapter, void *, uint32_t, uint32_t) { return failed("ReadMem", adapter); }
uint32_t WriteMem(uint32_t adapter, const void *, uint32_t, uint32_t) { return failed("WriteMem", adapter); }
uint32_t ReadCtlReg(uint32_t adapter, uint32_t *, uint32_t) { return failed("ReadCtlReg", adapter); }
uint32_t WriteCtlReg(uint32_t adapter, uint32_t *, uint32_t) { return failed("WriteCtlReg", adapter); }
void SetBrdEnv(uint32_t adapter, uint32_t value) { Call call("SetBrdEnv", adapter, {value}); }
uint32_t PQD_RegisterForEvent(uint32_t adapter, uint32_t, uint32_t, uint32_t, PQD_EventCallback, void *) {
    Call call("PQD_RegisterForEvent", adapter);
    return call.result(0u);
}
void PQD_unRegisterForEvent(uint32_t adapter, uint32_t id) { Call call("PQD_unRegisterForEvent", adapter, {id}); }

} // extern "C"

#include "access/adapter_health.h"

#include "access/adapter_state.h"
#include "access/library.h"
#include "failure.h"

namespace krvadm {

namespace {

constexpr uint64_t kSelfTestCodeMask = 0xFF;

// The self-test, as CheckPostStatus reads it.
void readSelfTest(uint32_t adapter, AdapterHealth &out) {
    uint64_t post = adapterCalls().CheckPostStatus(adapter);
    if ((post & KORVAN_ERR_KIND_MASK) == KORVAN_ERR_READ_MEMORY)
        return;
    out.selfTestPassed = post == 0;
    out.selfTestCode = static_cast<uint32_t>(post & kSelfTestCodeMask);
}

void notePendingUpdate(const std::optional<PendingUpdate> &pending, AdapterHealth &out) {
    if (pending) {
        out.updatePending = true;
        out.pendingWhy = "a firmware update is pending since " + pending->started + ": run " + pending->what_to_run;
    }
}

Health wordOf(const AdapterHealth &h) {
    if (!h.answering)
        return Health::NotAnswering;
    if (h.selfTestPassed == false)
        return Health::SelfTestFailed;
    if (!h.firmwareRunning)
        return Health::NoFunctionalFirmware;
    if (h.updatePending)
        return Health::UpdatePending;
    return Health::Running;
}

} // namespace

const char *healthName(Health health) {
    switch (health) {
    case Health::NotAnswering:
        return "not_answering";
    case Health::SelfTestFailed:
        return "self_test_failed";
    case Health::NoFunctionalFirmware:
        return "no_functional_firmware";
    case Health::UpdatePending:
        return "update_pending";
    case Health::Running:
        break;
    }
    return "running";
}

AdapterHealth adapterHealth(uint32_t adapter, const HBA_ADAPTERATTRIBUTES *attributes,
                            const std::optional<PendingUpdate> &pending) {
    AdapterHealth out;
    if (!attributes) {
        out.why = "it cannot be opened or its attributes read";
        return out;
    }
    uint64_t state = adapterCalls().GetAdapterState(adapter);
    out.answering = !stateUnread(state);
    out.firmwareRunning = state == KORVAN_STATE_RUNNING;
    if (auto why = notRunning(state))
        out.why = *why;
    if (out.answering)
        readSelfTest(adapter, out);
    notePendingUpdate(pending, out);
    if (out.why.empty())
        out.why = out.pendingWhy;
    out.health = wordOf(out);
    return out;
}

} // namespace krvadm

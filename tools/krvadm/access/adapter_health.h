// Whether an adapter is healthy, in one word, and the facts behind the word:
// what list, show, diag and metrics say of each adapter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/update_journal.h"
#include "korvan/hba.h"

namespace krvadm {

// Worst first: the word of an adapter is that of the first fact that holds.
enum class Health { NotAnswering, SelfTestFailed, NoFunctionalFirmware, UpdatePending, Running };

struct AdapterHealth {
    Health health = Health::NotAnswering;
    bool answering = false;        // it was opened and its attributes read, its registers answer
    bool firmwareRunning = false;  // its functional firmware came up (state running)
    std::optional<bool> selfTestPassed; // none when it could not be read
    uint32_t selfTestCode = 0;     // the self-test's failure code, when it failed
    bool updatePending = false;    // a firmware update recorded on the host and not finished
    std::string why;               // what makes it not running, in words; empty when it runs
    std::string pendingWhy;        // the pending update and what to run, in words
};

// "running", "self_test_failed", "no_functional_firmware", "update_pending",
// "not_answering": the same word for people, JSON and metric labels.
const char *healthName(Health health);

// The health of adapter `adapter`, whose attributes were read as
// `attributes` (none when it could not be opened or its attributes not read:
// it does not answer). Asks the adapter for its state and self-test;
// `pending` is the update the host's journal holds for it, as the caller
// read it when it opened or listed the adapter.
AdapterHealth adapterHealth(uint32_t adapter, const HBA_ADAPTERATTRIBUTES *attributes,
                            const std::optional<PendingUpdate> &pending);

} // namespace krvadm

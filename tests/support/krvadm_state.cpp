// The records krvadm keeps on the host (event history, journals) in the
// tests: every test process keeps them in a scratch directory of its own,
// named by KRVADM_STATE_DIRECTORY before anything runs, so that tests
// running side by side (as root, too) never share them, nor the host's.
#include "support/krvadm_state.h"

#include <cstdlib>

#include "support/scratch.h"

namespace korvan::test {

namespace {

struct ScratchRecords {
    ScratchDir dir;
    std::filesystem::path records = dir / "krvadm-state";
    ScratchRecords() { setenv("KRVADM_STATE_DIRECTORY", records.c_str(), 1); }
};

ScratchRecords &scratchRecords() {
    static ScratchRecords s;
    return s;
}

const bool kNamed = (scratchRecords(), true);

} // namespace

const std::filesystem::path &krvadmStateDirectory() { return scratchRecords().records; }

} // namespace korvan::test

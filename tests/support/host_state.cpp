// The records krvadm keeps on the host, in the tests: every test process
// keeps them in a scratch directory of its own (XDG_STATE_HOME, and KRVADM_STATE_DIR for root), which the
// krvadm it starts inherits, so that no test reads another's journals,
// locks or backups, nor the user's.
#include <cstdlib>

#include "support/scratch.h"

namespace korvan::test {

namespace {

struct ScratchHostState {
    ScratchDir dir;
    ScratchHostState() {
        setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
        // Root keeps them in /var/lib/krvadm unless told otherwise.
        setenv("KRVADM_STATE_DIR", (dir / "state" / "krvadm").c_str(), 1);
    }
};

// Before main, so that every krvadm a test starts has it.
const ScratchHostState kHostState;

} // namespace

} // namespace korvan::test

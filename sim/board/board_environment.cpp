// The board environment the host sets around restarts and rewrites.
#include "board/board.h"
#include "korvan/diag.h"
#include "control/journal.h"
#include "pqd/pqd.h"
#include "world/world.h"

using namespace pqdsim;

extern "C" void SetBrdEnv(uint32_t adapter, uint32_t value) {
    Call call("SetBrdEnv", adapter, {value});
    if (call.injected())
        return;
    auto lock = lockWorld();
    if (Adapter *a = findAdapter(adapter)) {
        // Leaving environment 2 ends what a restart in it allowed.
        a->board.serviceRestart = a->board.serviceRestart && value == KORVAN_BOARD_SERVICE;
        a->board.environment = value;
    }
}

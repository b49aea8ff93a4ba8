// The board environment the host sets around restarts and rewrites.
#include "adapter/board_interface.h"
#include "board/board.h"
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
        BoardState &b = changeBoard(*a);
        // Leaving environment 2 ends what a restart in it allowed.
        b.serviceRestart = b.serviceRestart && value == kBoardService;
        b.environment = value;
    }
}

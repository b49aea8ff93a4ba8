#include "support/sim_state.h"

#include <cstdlib>

#include "support/scratch.h"

namespace korvan::test {

namespace {

constexpr const char *kStateVariable = "PQD_SIM_STATE";

struct ScratchState {
    ScratchDir dir;
    std::filesystem::path state = dir / "pqdsim-state";
    ScratchState() { setenv(kStateVariable, state.c_str(), 1); }
};

ScratchState &scratchState() {
    static ScratchState s;
    return s;
}

// Before main, so that no world is loaded without it.
const bool kNamed = (scratchState(), true);

} // namespace

const std::filesystem::path &simStateDirectory() { return scratchState().state; }

} // namespace korvan::test

// krvadm sim state, krvadm sim reset: the state the simulated adapters keep
// for every process (which world, where), and beginning it anew.
#include "command.h"
#include "access/library.h"
#include "pqdsim/control.h"

namespace krvadm {

namespace {

// Neither command takes arguments, yet add() is still given an options type and a setup function;
// this empty struct and the empty noOptions fill those places.
struct StateOptions {};

void noOptions(CLI::App &, StateOptions &) {}

// The directory alone decides both path rows: when it is the empty string, the state file row is
// left without a value too, whatever s.file holds.
Record stateRecord(const pqdsim_state_info &s) {
    bool shared = s.directory[0] != '\0';
    return Record{
        {"world", "World", std::string(s.world)},
        {"state_directory", "State directory", shared ? Value(std::string(s.directory)) : Value()},
        {"state_file", "State file", shared ? Value(std::string(s.file)) : Value()},
        {"bytes", "Bytes", s.bytes},
        {"changes", "Changes", s.changes},
    };
}

// Nothing is shown when the query fails; the text left in error goes into the failure message
// instead.
int showState(Context &context, const char *key, const char *title) {
    pqdsim_state_info state{};
    char error[1024] = "";
    if (pqdsim_state(&state, error, sizeof error) != 0)
        return fail(std::string("simulator: ") + error);
    context.show(Report().record(key, title, stateRecord(state)));
    return kExitOk;
}

int state(Context &context, const StateOptions &) { return showState(context, "simulated_state", "Simulated state"); }

int reset(Context &context, const StateOptions &) {
    // No result is taken from the reset itself, so the exit status of the command is that of the
    // reading which follows it.
    pqdsim_reset();
    return showState(context, "simulated_state", "Simulated state begun anew");
}

} // namespace

void addSimulatorStateCommands(CommandSet &sim) {
    sim.add<StateOptions>("state", "Simulator: show the world and the state directory in use", noOptions, state);
    sim.add<StateOptions>("reset", "Simulator: begin the state of the world in use anew, as the world file gives it",
                          noOptions, reset);
}

} // namespace krvadm

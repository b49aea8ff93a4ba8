// krvadm sim tree ROOT: lays out under ROOT the procfs, sysfs and /dev tree
// the driver and the kernel would make for the simulated adapters, so that
// KORVAN_ROOT=ROOT shows the OS device names of every driver generation.
#include <fmt/format.h>

#include "command.h"
#include "access/library.h"
#include "pqdsim/control.h"

namespace krvadm {

namespace {

struct TreeOptions {
    std::string root;
};

void treeSetup(CLI::App &command, TreeOptions &o) {
    command.add_option("ROOT", o.root, "Directory to lay the tree out under")->required();
}

int layOutTree(Context &context, const TreeOptions &o) {
    char message[512] = {};
    int result = pqdsim_lay_out_tree(o.root.c_str(), message, sizeof message);
    if (result < 0)
        return fail("simulator: laying out the tree under " + o.root + " failed: " + message);
    if (result == PQDSIM_TREE_NO_DEV_NODES)
        context.note(std::string("simulator: ") + message);
    Record record{
        {"root", "Root", o.root},
        {"device_nodes", "Device nodes", result == 0},
    };
    context.show(Report().record("simulated_tree", "Simulated device tree", std::move(record)));
    return kExitOk;
}

} // namespace

void addSimulatorTreeCommand(CommandSet &sim) {
    sim.add<TreeOptions>("tree", "Simulator: lay out the procfs, sysfs and /dev tree of the simulated adapters",
                         treeSetup, layOutTree)
        .verbosity();
}

} // namespace krvadm

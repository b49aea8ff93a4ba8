// krvadm sim ...: commands of the simulated adapter access library only.
// They change the simulated adapters; with the maker's library they mean
// nothing.
#include <fmt/format.h>

#include "arguments.h"
#include "command.h"
#include "access/library.h"
#include "pqdsim/control.h"

namespace krvadm {

namespace {

struct LinkOptions {
    std::string adapter;
    uint32_t port = 0;
    std::string state;
};

void linkSetup(CLI::App &command, LinkOptions &o) {
    command.add_option("ADAPTER", o.adapter, "Adapter index or name")->required();
    addNumber(command, "PORT", o.port, kPortRange, "Port of the adapter")->required();
    command.add_option("STATE", o.state, "up or down")->required()->check(CLI::IsMember({"up", "down"}));
}

// The change goes to every process whose simulated adapters listen for
// events (krvadm events among them); each raises the port event.
int changeLink(Context &context, const LinkOptions &o) {
    auto adapter = adapterArgument(context, o.adapter);
    if (!adapter)
        return kExitFailed;
    char error[512] = "";
    int reached = pqdsim_publish_link(*adapter, o.port, o.state == "up", error, sizeof error);
    if (reached < 0)
        return fail(std::string("simulator: ") + error);
    if (*error)
        context.note(std::string("simulator: ") + error + "; no other process hears of the change");
    else if (reached == 0)
        context.note("simulator: no process listens for port events (or the link already was " + o.state +
                     "); no event flows");
    Record record{
        {"index", "Index", uint64_t{*adapter}},
        {"name", "Name", context.library().adapterName(*adapter)},
        {"port", "Port", uint64_t{o.port}},
        {"link", "Link", o.state},
        {"processes_reached", "Processes reached", static_cast<uint64_t>(reached)},
    };
    context.show(Report().record("simulated_link", "Simulated link change", std::move(record)));
    return kExitOk;
}

} // namespace

void addSimulatorCommands(CommandSet &commands) {
    CommandSet sim = commands.group("sim", "SIMULATOR ONLY: change the simulated adapters");
    sim.add<LinkOptions>("link", "Simulator: take a port's link up or down, so that a port event flows", linkSetup,
                         changeLink)
        .verbosity();
    addSimulatorTreeCommand(sim);
    addSimulatorStateCommands(sim);
}

} // namespace krvadm

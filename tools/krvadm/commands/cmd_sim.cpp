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
    std::string cause;
};

// The causes the simulator can take a link down by.
std::vector<std::string> linkCauses() {
    std::vector<std::string> out;
    for (std::size_t i = 0; const char *name = pqdsim_link_cause(i); ++i)
        out.push_back(name);
    return out;
}

void linkSetup(CLI::App &command, LinkOptions &o) {
    command.add_option("ADAPTER", o.adapter, "Adapter index or name")->required();
    addNumber(command, "PORT", o.port, kPortRange, "Port of the adapter")->required();
    command.add_option("STATE", o.state, "up or down")->required()->check(CLI::IsMember({"up", "down"}));
    command.add_option("--cause", o.cause, "Why a link goes down, moving the port's counters as it does")
        ->check(CLI::IsMember(linkCauses()));
}

// The change goes to every process whose simulated adapters listen for
// events (krvadm events among them); each raises the port event.
int changeLink(Context &context, const LinkOptions &o) {
    auto adapter = adapterArgument(context, o.adapter);
    if (!adapter)
        return kExitFailed;
    char error[512] = "";
    if (!o.cause.empty() && o.state == "up")
        return usage("--cause is for a link going down");
    int reached = pqdsim_publish_link_cause(*adapter, o.port, o.state == "up",
                                            o.cause.empty() ? nullptr : o.cause.c_str(), error, sizeof error);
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
        {"cause", "Cause", o.cause.empty() ? Value{} : Value{o.cause}},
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

// krvadm event-buffer ADAPTER: the link events the adapter queued in its
// event buffer since it was last read (LIP, link up and down, RSCN), oldest
// first. Reading the buffer empties it.
#include "access/adapter_access.h"
#include "command.h"
#include "access/event_buffer.h"
#include "link_health.h"

namespace krvadm {

namespace {

struct EventBufferOptions {
    std::string adapter;
};

void eventBufferSetup(CLI::App &command, EventBufferOptions &o) {
    command.add_option("ADAPTER", o.adapter, "Adapter index or name")->required();
}

Value portOf(const HBA_EVENTINFO &e) {
    auto port = eventPort(e);
    return port ? Value{Hex{*port, 6}} : Value{};
}

int showEventBuffer(Context &context, const EventBufferOptions &o) {
    auto open = openAdapter(context, o.adapter);
    if (!open)
        return kExitFailed;
    EventBuffer buffer = readEventBuffer(context.library(), open->handle->get());
    if (buffer.failure)
        return fail("adapter " + o.adapter + ": " + *buffer.failure);
    Table table{{{"index", "#"}, {"event", "Event"}, {"port_fc_id", "Port id"}, {"data", "Data"}}, {}};
    for (std::size_t i = 0; i < buffer.events.size(); ++i) {
        const HBA_EVENTINFO &e = buffer.events[i];
        const auto &words = e.Event.Pty_EventInfo.PtyData;
        table.add({uint64_t{i}, eventName(e.EventCode), portOf(e), Words{{std::begin(words), std::end(words)}}});
    }
    context.show(Report().table("events", "Event buffer", std::move(table)));
    return kExitOk;
}

} // namespace

void addEventBufferCommands(CommandSet &commands) {
    commands.add<EventBufferOptions>("event-buffer", "Show (and empty) the event buffer of an adapter: its link events",
                                     eventBufferSetup, showEventBuffer);
}

} // namespace krvadm

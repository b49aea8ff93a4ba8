// krvadm event-buffer ADAPTER: what the adapter's event buffer holds now,
// the link events it queued since it was last read (LIP, link up and down,
// RSCN), oldest first. Reading the buffer empties it; what was read is kept
// in the adapter's event history, which ports and show read.
#include "access/adapter_access.h"
#include "command.h"
#include "access/event_buffer.h"
#include "access/event_recording.h"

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
    RecordedRead buffer = readAndRecord(context.library(), *open, "event-buffer");
    if (buffer.failure && buffer.drained.empty())
        return fail("adapter " + o.adapter + ": " + *buffer.failure);
    Table table{{{"index", "#"}, {"event", "Event"}, {"port_fc_id", "Port id"}, {"data", "Data"}}, {}};
    for (std::size_t i = 0; i < buffer.drained.size(); ++i) {
        const HBA_EVENTINFO &e = buffer.drained[i];
        const auto &words = e.Event.Pty_EventInfo.PtyData;
        table.add({uint64_t{i}, eventName(e.EventCode), portOf(e), Words{{std::begin(words), std::end(words)}}});
    }
    context.show(Report().table("events", "Event buffer", std::move(table)));
    if (buffer.failure)
        return fail("adapter " + o.adapter + ": " + *buffer.failure);
    return kExitOk;
}

} // namespace

void addEventBufferCommands(CommandSet &commands) {
    commands.add<EventBufferOptions>("event-buffer", "Show what an adapter's event buffer holds now (reading empties it; the event history keeps what was read)",
                                     eventBufferSetup, showEventBuffer);
}

} // namespace krvadm

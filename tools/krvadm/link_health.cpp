#include "link_health.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "access/event_buffer.h"
#include "access/port_counters.h"
#include "print/port_names.h"

namespace krvadm {

namespace {

// Room for one read of the event buffer; the simulated adapters keep the
// newest 64.
constexpr HBA_UINT32 kRoom = 64;
// Reads until the buffer is empty, at most this many events.
constexpr std::size_t kMostEvents = 4096;

constexpr const char *kRecentEventsKey = "recent_events";
constexpr const char *kRecentEventsLabel = "Recent events";

// The newest events shown for a port that is not online.
constexpr std::size_t kRecentEvents = 5;

Record linkErrors(const HBA_PORTSTATISTICS *statistics) {
    Record out;
    for (const Counter &c : kCounters)
        if (c.role == Role::LinkError) {
            bool kept = statistics && statistics->*c.field >= 0; // -1: not kept
            out.push_back({c.key, c.label, kept ? Value{int64_t{statistics->*c.field}} : Value{}});
        }
    return out;
}

std::vector<std::string> eventNames(const std::vector<HBA_EVENTINFO> &events) {
    std::vector<std::string> names;
    for (const auto &e : events)
        names.push_back(eventName(e.EventCode));
    return names;
}

} // namespace

EventBuffer readEventBuffer(const Library &library, HBA_HANDLE handle) {
    EventBuffer out;
    auto read = library.api().GetEventBufferHandler;
    if (!read) {
        out.failure = "the library does not provide the event buffer";
        return out;
    }
    while (out.events.size() < kMostEvents) {
        std::array<HBA_EVENTINFO, kRoom> room{};
        HBA_UINT32 count = kRoom;
        HBA_STATUS status = read(handle, room.data(), &count);
        if (status != HBA_STATUS_OK) {
            out.failure = "reading the event buffer failed: " + statusName(status);
            return out;
        }
        out.events.insert(out.events.end(), room.begin(), room.begin() + std::min(count, kRoom));
        if (count < kRoom)
            break;
    }
    return out;
}

bool linkFields(const Library &library, const OpenAdapter &open, const std::vector<HBA_PORTATTRIBUTES> &ports,
                std::vector<Record> &out) {
    bool ok = true;
    bool anyDown = std::any_of(ports.begin(), ports.end(),
                               [](const HBA_PORTATTRIBUTES &p) { return p.PortState != HBA_PORTSTATE_ONLINE; });
    EventBuffer buffer;
    if (anyDown) {
        buffer = readEventBuffer(library, open.handle->get());
        if (buffer.failure) {
            fail("adapter " + open.name + ": " + *buffer.failure);
            ok = false;
        }
    }
    for (uint32_t p = 0; p < ports.size(); ++p) {
        HBA_PORTSTATISTICS statistics{};
        HBA_STATUS status = library.api().GetPortStatisticsHandler(open.handle->get(), p, &statistics);
        if (status != HBA_STATUS_OK) {
            fail("reading the statistics of port " + std::to_string(p) + " of adapter " + open.name +
                 " failed: " + statusName(status));
            ok = false;
        }
        Record fields = linkErrors(status == HBA_STATUS_OK ? &statistics : nullptr);
        Value recent;
        if (ports[p].PortState != HBA_PORTSTATE_ONLINE && !buffer.failure)
            recent = eventNames(eventsAbout(buffer.events, ports[p].PortFcId, ports.size() == 1, kRecentEvents));
        fields.push_back({kRecentEventsKey, kRecentEventsLabel, std::move(recent)});
        out.push_back(std::move(fields));
    }
    return ok;
}

// The heading of a link error counter in a table, short enough for one of
// 100 columns.
std::string shortLabel(const Counter &c) {
    static constexpr std::pair<std::string_view, const char *> kShort[] = {
        {"link_failure_count", "Link fail"},      {"loss_of_sync_count", "Sync loss"},
        {"loss_of_signal_count", "Signal loss"},  {"primitive_seq_protocol_err_count", "Prim seq err"},
        {"invalid_tx_word_count", "Bad words"},   {"invalid_crc_count", "Bad CRC"},
    };
    for (const auto &[key, label] : kShort)
        if (key == c.key)
            return label;
    return c.label;
}

Table linkTable(Library &library, uint32_t adapter, const std::string &label, bool &ok) {
    Table table{{{"port", "Port"}, {"port_state", "State"}}, {}};
    std::string why;
    auto open = openAdapter(library, adapter, label, why);
    std::vector<HBA_PORTATTRIBUTES> ports;
    for (uint32_t p = 0; open && p < open->ports; ++p) {
        auto port = readPort(library, *open, p, why);
        if (!port)
            break;
        ports.push_back(*port);
    }
    if (!open || ports.size() != open->ports) {
        fail(why);
        ok = false;
        return table;
    }
    std::vector<Record> links;
    ok = linkFields(library, *open, ports, links) && ok;
    for (const Counter &c : kCounters)
        if (c.role == Role::LinkError)
            table.columns.push_back({c.key, shortLabel(c)});
    table.columns.push_back({kRecentEventsKey, kRecentEventsLabel, true, true, 1});
    for (uint32_t p = 0; p < ports.size(); ++p) {
        std::vector<Value> row{uint64_t{p}, portStateName(ports[p].PortState)};
        for (Field &f : links[p])
            row.push_back(std::move(f.value));
        table.add(std::move(row));
    }
    return table;
}

} // namespace krvadm

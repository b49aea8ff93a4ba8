/*
 * Drains an adapter's event buffer and writes what came out, with port states and error counters,
 * to that adapter's history. readAndRecord drives the work: it opens the history before it touches
 * the buffer, drains, maps the events' FC ids to port numbers, samples the ports and appends one
 * entry if there is something new. Failures come back as text in the result, beside whatever could
 * be read.
 */
#include "access/event_recording.h"

#include <algorithm>
#include <array>
#include <chrono>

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

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Returns nothing on success, else the reason. Batches read before a failing call stay in out, so
// the caller can still record them.
std::optional<std::string> drain(const Library &library, HBA_HANDLE handle, std::vector<HBA_EVENTINFO> &out) {
    auto read = library.api().GetEventBufferHandler;
    if (!read)
        return "the library does not provide the event buffer";
    // The bound is tested before each read, so with full batches of 64 the loop stops after 64
    // reads, at 4096 events.
    while (out.size() < kMostEvents) {
        std::array<HBA_EVENTINFO, kRoom> room{};
        HBA_UINT32 count = kRoom;
        HBA_STATUS status = read(handle, room.data(), &count);
        if (status != HBA_STATUS_OK)
            return "reading the event buffer failed: " + statusName(status);
        out.insert(out.end(), room.begin(), room.begin() + std::min(count, kRoom));
        // A batch that leaves room to spare ends the drain: 64 and then 10 gives 74 events in two
        // reads, while a full batch always asks for another read.
        if (count < kRoom)
            break;
    }
    return std::nullopt;
}

// Whether the ports read now differ from what the history last kept.
bool moved(const std::vector<HistoryEntry> &history, const std::vector<HistoryPort> &ports) {
    for (const HistoryPort &p : ports) {
        // Each port is compared with the newest entry that lists it, which need not be the last
        // one. A port found in no entry counts as moved.
        auto last = std::find_if(history.rbegin(), history.rend(), [&](const HistoryEntry &e) {
            return std::any_of(e.ports.begin(), e.ports.end(), [&](const HistoryPort &q) { return q.port == p.port; });
        });
        if (last == history.rend())
            return true;
        const HistoryPort &q =
            *std::find_if(last->ports.begin(), last->ports.end(), [&](const HistoryPort &q) { return q.port == p.port; });
        if (q.state != p.state || q.counters != p.counters)
            return true;
    }
    return false;
}

} // namespace

HistoryWwn historyName(const OpenAdapter &open) {
    HistoryWwn node{};
    std::copy(std::begin(open.attributes.NodeWWN.wwn), std::end(open.attributes.NodeWWN.wwn), node.begin());
    return node;
}

std::vector<HistoryPort> historyPorts(const Library &library, const OpenAdapter &open,
                                      std::vector<HBA_PORTSTATISTICS> &statistics) {
    std::vector<HistoryPort> out;
    statistics.assign(open.ports, HBA_PORTSTATISTICS{});
    for (uint32_t p = 0; p < open.ports; ++p) {
        HistoryPort port{p, "unknown", {}};
        HBA_PORTATTRIBUTES attributes{};
        if (library.api().GetAdapterPortAttributesHandler(open.handle->get(), p, &attributes) == HBA_STATUS_OK)
            port.state = portStateName(attributes.PortState);
        HBA_PORTSTATISTICS &s = statistics[p];
        // Prefilled with -1 so that a counter the call leaves untouched stays negative; the test
        // for >= 0 below then keeps it out of the history.
        std::fill_n(reinterpret_cast<HBA_INT64 *>(&s), sizeof s / sizeof(HBA_INT64), -1);
        if (library.api().GetPortStatisticsHandler(open.handle->get(), p, &s) == HBA_STATUS_OK)
            for (const Counter &c : kCounters)
                if ((c.role == Role::Error || c.role == Role::LinkError) && s.*c.field >= 0)
                    port.counters.emplace_back(c.key, s.*c.field);
        // In the order of their names, as the history gives them back, so
        // that counters read now compare with those it kept.
        std::sort(port.counters.begin(), port.counters.end());
        out.push_back(std::move(port));
    }
    return out;
}

std::vector<HistoryEvent> historyEvents(const std::vector<HBA_EVENTINFO> &drained,
                                        const std::vector<uint32_t> &portFcIds) {
    std::vector<HistoryEvent> out;
    for (const HBA_EVENTINFO &e : drained) {
        HistoryEvent event{eventName(e.EventCode), std::nullopt, eventPort(e)};
        if (event.portFcId) {
            auto at = std::find(portFcIds.begin(), portFcIds.end(), *event.portFcId);
            // A single port takes each event that names a port, whatever the id. Otherwise the id
            // must match exactly one port: with ids {0x010200, 0x010300}, 0x010300 gives port 1,
            // while with {0, 0} an id of 0 leaves the port unset.
            if (portFcIds.size() == 1)
                event.port = 0;
            else if (at != portFcIds.end() && std::count(portFcIds.begin(), portFcIds.end(), *event.portFcId) == 1)
                event.port = static_cast<uint32_t>(at - portFcIds.begin());
        }
        out.push_back(std::move(event));
    }
    return out;
}

RecordedRead readAndRecord(const Library &library, const OpenAdapter &open, const std::string &source,
                           bool wantText) {
    RecordedRead out;
    std::string why;
    auto history = EventHistory::open(historyName(open), why);
    if (!history) {
        out.failure = why;
        return out;
    }
    // A failure here does not end the read: the events drained before it and the ports' state
    // still go into the entry below.
    std::optional<std::string> failure = drain(library, open.handle->get(), out.drained);
    std::vector<uint32_t> fcIds;
    for (uint32_t p = 0; p < open.ports; ++p) {
        HBA_PORTATTRIBUTES attributes{};
        // When the call fills nothing in, the zeroed id is pushed all the same, so that an index
        // into fcIds stays the port number.
        library.api().GetAdapterPortAttributesHandler(open.handle->get(), p, &attributes);
        fcIds.push_back(attributes.PortFcId);
    }
    HistoryEntry entry{nowMs(), source, historyEvents(out.drained, fcIds), historyPorts(library, open, out.statistics)};
    // Without events or changes there is nothing to write and the read counts as kept, so repeated
    // reads of a quiet adapter do not grow the history.
    bool kept = (entry.events.empty() && !moved(history->entries(), entry.ports)) || history->append(entry, why);
    if (!kept)
        failure = why + (out.drained.empty() ? "" : "; the events read are shown but not kept");
    out.failure = failure;
    out.history = history->entries();
    // The entry missing from the history is added to the returned copy, so the caller still sees
    // events that have already been drained.
    if (!kept && !entry.events.empty())
        out.history.push_back(entry);
    if (wantText)
        out.historyText = history->text();
    return out;
}

} // namespace krvadm

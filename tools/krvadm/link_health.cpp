/*
 * Explains the state of an adapter's links from its present counters and its recorded history.
 * linkTable opens the adapter, reads its ports and lays out the records that linkFields makes for
 * them. linkFields reads the history once, then joins each port's error counters with the
 * PortStory that portStory draws from that history. For a port that is not online, downEntry finds
 * where the time down began and judgeCause compares the counters around that point. History is
 * expected oldest first, in its entries and in the events of an entry.
 */
#include "link_health.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "access/event_recording.h"
#include "access/port_counters.h"
#include "print/clock_text.h"
#include "print/port_names.h"

namespace krvadm {

namespace {

constexpr int64_t kHourMs = 3600 * 1000;
constexpr int64_t kDayMs = 24 * kHourMs;
// The newest events shown for a port that is not online.
constexpr std::size_t kRecentEvents = 5;
constexpr const char *kLinkDown = "link_down";
constexpr const char *kLinkUp = "link_up";
constexpr const char *kOnline = "online";

// The counters that tell the causes apart, in the order they are judged.
struct CauseRule {
    LinkCause cause;
    std::vector<const char *> counters; // any of them moved
};
// Several counters often move in the same failure, and the first rule that matches wins, so the
// order of the rules is part of the result. The names must equal keys of kCounters, as they are
// compared as text.
const std::vector<CauseRule> kCauseRules = {
    {LinkCause::LossOfSignal, {"loss_of_signal_count"}},
    {LinkCause::LossOfSync, {"loss_of_sync_count"}},
    {LinkCause::Offline, {"primitive_seq_protocol_err_count", "nos_count", "link_failure_count"}},
};

const Field kRecentEventsField{"recent_events", "Recent events", {}};
const Field kDownSinceField{"down_since", "Down since", {}};
const Field kCauseField{"likely_cause", "Likely cause", {}};
const Field kEvidenceField{"cause_evidence", "Counters moved", {}};
const Field kFlapsHourField{"flaps_last_hour", "Flaps in the last hour", {}};
const Field kFlapsDayField{"flaps_last_day", "Flaps in the last day", {}};

bool about(const HistoryEvent &e, uint32_t port, uint32_t ports) {
    // An event without a port number is credited to a port only if the adapter has a single one
    // and the event carries a port FC id. With two ports it would be ambiguous, so it counts for
    // neither.
    return e.port ? *e.port == port : ports == 1 && e.portFcId;
}

const HistoryPort *portIn(const HistoryEntry &e, uint32_t port) {
    auto at = std::find_if(e.ports.begin(), e.ports.end(), [&](const HistoryPort &p) { return p.port == port; });
    return at == e.ports.end() ? nullptr : &*at;
}

// A port or counter that is absent counts as 0, so a comparison without an earlier entry yields
// the counter's whole value.
int64_t counterOf(const HistoryPort *p, const std::string &key) {
    if (!p)
        return 0;
    for (const auto &[k, v] : p->counters)
        if (k == key)
            return v;
    return 0;
}

// The entry of the newest link_down or link_up about the port, and which.
std::optional<std::pair<std::size_t, bool>> newestLinkEvent(const std::vector<HistoryEntry> &history, uint32_t port,
                                                            uint32_t ports) {
    // The test comes before the decrement, so the unsigned index runs from the last entry down to
    // 0 and an empty history is skipped.
    for (std::size_t i = history.size(); i-- > 0;) {
        const auto &events = history[i].events;
        for (auto e = events.rbegin(); e != events.rend(); ++e)
            if (about(*e, port, ports) && (e->kind == kLinkDown || e->kind == kLinkUp))
                return std::pair{i, e->kind == kLinkDown};
    }
    return std::nullopt;
}

// The index of the entry where the port's current time down began: the
// newest link_down about it with no link_up after, else the first entry of
// the newest run of entries that show it not online.
std::optional<std::size_t> downEntry(const std::vector<HistoryEntry> &history, uint32_t port, uint32_t ports) {
    // A newest event of link_up does not settle the matter, because the port may have gone down
    // again without an event; the recorded states decide then.
    if (auto newest = newestLinkEvent(history, port, ports); newest && newest->second)
        return newest->first;
    std::optional<std::size_t> first;
    for (std::size_t i = history.size(); i-- > 0;) {
        const HistoryPort *p = portIn(history[i], port);
        // An entry that does not list the port says nothing about it and does not end the run.
        if (!p)
            continue;
        if (p->state == kOnline)
            break;
        // With the states online, offline, offline in entries 0 to 2, first becomes 2, then 1, and
        // entry 0 ends the loop, so the result is 1. If the newest entry that lists the port shows
        // it online, there is no result.
        first = i;
    }
    return first;
}

void judgeCause(const std::vector<HistoryEntry> &history, std::size_t at, uint32_t port, PortStory &story) {
    const HistoryPort *after = portIn(history[at], port);
    const HistoryPort *before = nullptr;
    // The comparison is with the nearest earlier entry that lists the port, which need not be the
    // one directly before. With at 0 there is none.
    for (std::size_t i = at; !before && i-- > 0;)
        before = portIn(history[i], port);
    if (!after)
        return;
    // Counters that stayed the same or fell, as after a reset, are no evidence.
    for (const Counter &c : kCounters)
        if (int64_t by = counterOf(after, c.key) - counterOf(before, c.key); by > 0)
            story.evidence.push_back({c.key, c.label, by});
    // If loss_of_signal_count went from 2 to 3 and loss_of_sync_count from 5 to 9, both are in the
    // evidence, by 1 and by 4, and the cause is LossOfSignal because its rule comes first. When no
    // rule matches, story.cause keeps its initial value.
    for (const CauseRule &rule : kCauseRules)
        for (const char *key : rule.counters)
            if (std::any_of(story.evidence.begin(), story.evidence.end(),
                            [&](const Change &c) { return c.key == key; })) {
                story.cause = rule.cause;
                return;
            }
}

Record linkErrors(const HBA_PORTSTATISTICS *statistics) {
    Record out;
    for (const Counter &c : kCounters)
        if (c.role == Role::LinkError) {
            bool kept = statistics && statistics->*c.field >= 0; // -1: not kept
            // A counter that is not kept, or statistics that could not be read, gives an empty
            // value and not 0, which would pass for a link without errors. The field stays in the
            // record either way.
            out.push_back({c.key, c.label, kept ? Value{int64_t{statistics->*c.field}} : Value{}});
        }
    return out;
}

// The field constants serve as templates: key and label are copied and the value is filled in.
Field with(const Field &f, Value v) { return {f.key, f.label, std::move(v)}; }

// The result is in milliseconds of system_clock; portStory subtracts the entries' timeMs from it,
// so both must count from the same epoch.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string timeText(int64_t ms) {
    return utcTimestamp(std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)));
}

} // namespace

Term causeTerm(LinkCause cause) {
    switch (cause) {
    case LinkCause::LossOfSignal:
        return term("loss of signal (cable, optic or far end powered off)", "loss_of_signal");
    case LinkCause::LossOfSync:
        return term("loss of sync (signal quality)", "loss_of_sync");
    case LinkCause::Offline:
        return term("switch port offline or reset", "offline");
    case LinkCause::Unknown:
        // A cause added to LinkCause without a case here is shown as unknown.
        break;
    }
    return term("unknown", "unknown");
}

PortStory portStory(const std::vector<HistoryEntry> &history, uint32_t port, uint32_t ports, bool online,
                    int64_t nowMs) {
    PortStory story;
    // The walk goes from the newest event to the oldest, so recent fills with the newest ones
    // first. It does not stop once recent is full, because the flaps are counted over the whole
    // history.
    for (auto entry = history.rbegin(); entry != history.rend(); ++entry)
        for (auto e = entry->events.rbegin(); e != entry->events.rend(); ++e) {
            if (!about(*e, port, ports))
                continue;
            if (story.recent.size() < kRecentEvents)
                story.recent.push_back(e->kind);
            if (e->kind == kLinkDown) {
                // A flap is one link_down, and the comparison adds 0 or 1. Its age is that of the
                // entry holding it: 3,600,000 ms still counts for the hour, 3,600,001 ms for the
                // day alone. The day's count includes the hour's.
                story.flapsLastHour += nowMs - entry->timeMs <= kHourMs;
                story.flapsLastDay += nowMs - entry->timeMs <= kDayMs;
            }
        }
    if (!online)
        if (auto at = downEntry(history, port, ports)) {
            story.downSinceMs = history[*at].timeMs;
            judgeCause(history, *at, port, story);
        }
    return story;
}

bool linkFields(const Library &library, const OpenAdapter &open, const std::vector<HBA_PORTATTRIBUTES> &ports,
                const std::string &source, std::vector<Record> &out) {
    // A failure to read or record the history is reported but does not end the work; the ports are
    // still read and shown, and the result is false.
    RecordedRead read = readAndRecord(library, open, source);
    bool ok = !read.failure;
    if (read.failure)
        fail("adapter " + open.name + ": " + *read.failure);
    // One time is used for all ports, so their hour and day windows are the same.
    int64_t now = nowMs();
    for (uint32_t p = 0; p < ports.size(); ++p) {
        HBA_PORTSTATISTICS statistics{};
        HBA_STATUS status = library.api().GetPortStatisticsHandler(open.handle->get(), p, &statistics);
        if (status != HBA_STATUS_OK) {
            fail("reading the statistics of port " + std::to_string(p) + " of adapter " + open.name +
                 " failed: " + statusName(status));
            ok = false;
        }
        // Failed statistics still give a record, with empty counters. linkTable looks records up
        // by port index, so skipping a port would shift those after it.
        Record fields = linkErrors(status == HBA_STATUS_OK ? &statistics : nullptr);
        bool online = ports[p].PortState == HBA_PORTSTATE_ONLINE;
        PortStory story = portStory(read.history, p, static_cast<uint32_t>(ports.size()), online, now);
        // Online ports and the others get different fields after the counters, which is why
        // linkTable has to collect its columns from all records.
        if (online) {
            fields.push_back(with(kFlapsHourField, uint64_t{story.flapsLastHour}));
            fields.push_back(with(kFlapsDayField, uint64_t{story.flapsLastDay}));
        } else {
            fields.push_back(with(kDownSinceField, story.downSinceMs ? Value{timeText(*story.downSinceMs)} : Value{}));
            fields.push_back(with(kCauseField, causeTerm(story.cause)));
            fields.push_back(with(kEvidenceField, story.evidence));
            fields.push_back(with(kRecentEventsField, story.recent));
        }
        out.push_back(std::move(fields));
    }
    return ok;
}

// The heading of a link error counter in a table, short enough for one of
// 100 columns; nothing for a field that is no such counter.
std::optional<std::string> shortLabel(std::string_view key) {
    static constexpr std::pair<std::string_view, const char *> kShort[] = {
        {"link_failure_count", "Link fail"},      {"loss_of_sync_count", "Sync loss"},
        {"loss_of_signal_count", "Signal loss"},  {"primitive_seq_protocol_err_count", "Prim seq err"},
        {"invalid_tx_word_count", "Bad words"},   {"invalid_crc_count", "Bad CRC"},
    };
    for (const auto &[k, label] : kShort)
        if (k == key)
            return label;
    return std::nullopt;
}

// ok is set to false on failure and left as it was otherwise, so a caller can pass the same flag
// through several calls.
Table linkTable(Library &library, uint32_t adapter, const std::string &label, bool &ok) {
    Table table{{{"port", "Port"}, {"port_state", "State"}}, {}};
    std::string why;
    auto open = openAdapter(library, adapter, label, why);
    std::vector<HBA_PORTATTRIBUTES> ports;
    // The loop does not run when the adapter failed to open, and it stops at the first port that
    // cannot be read. The count check below catches both cases and returns a table without rows,
    // with the reason in why.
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
    // linkFields stands before ok in the expression so that it runs even when ok is already false.
    ok = linkFields(library, *open, ports, "show", links) && ok;
    // Every field any port has, in the order of first appearance; what is
    // not a counter is the first to leave a table that does not fit.
    for (const Record &r : links)
        for (const Field &f : r)
            if (std::none_of(table.columns.begin(), table.columns.end(), [&](const Column &c) { return c.key == f.key; })) {
                // A short heading also marks the field as a counter: it gets 0 as the last value
                // of its column, while other fields get 1.
                auto heading = shortLabel(f.key);
                table.columns.push_back({f.key, heading ? *heading : f.label, true, true, heading ? 0 : 1});
            }
    for (uint32_t p = 0; p < ports.size(); ++p) {
        std::vector<Value> row{uint64_t{p}, portStateName(ports[p].PortState)};
        // Columns 0 and 1 are the port and its state, already in the row; the collected fields
        // start at 2.
        for (std::size_t c = 2; c < table.columns.size(); ++c) {
            auto f = std::find_if(links[p].begin(), links[p].end(),
                                  [&](const Field &f) { return f.key == table.columns[c].key; });
            // A port without this field, such as an online one under "Down since", gets an empty
            // cell, so every row has as many cells as there are columns.
            row.push_back(f == links[p].end() ? Value{} : f->value);
        }
        table.add(std::move(row));
    }
    return table;
}

} // namespace krvadm

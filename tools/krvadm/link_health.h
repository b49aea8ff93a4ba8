// Why and since when a link is down, as ports and show tell it, from the
// adapter's event history (host/event_history.h): for a port that is not
// online, since when and the likely cause, read from the counters that
// moved around the change; for a port that is online, its flaps in the
// last hour and day; and for every port its link error counters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "access/adapter_access.h"
#include "host/event_history.h"
#include "print/report.h"

namespace krvadm {

// The likely cause of a link going down, from the counters that moved:
// a loss of signal (the cable, the optic or the far end powered off), a
// loss of sync (signal quality), primitive sequences or link failures
// without either (the switch port taken offline or reset), or unknown.
enum class LinkCause { LossOfSignal, LossOfSync, Offline, Unknown };
Term causeTerm(LinkCause cause);

struct PortStory {
    std::optional<int64_t> downSinceMs; // not online: since when, where the history tells
    LinkCause cause = LinkCause::Unknown;
    Changes evidence;                   // the counters that moved around the change
    unsigned flapsLastHour = 0, flapsLastDay = 0;
    std::vector<std::string> recent;    // the newest events about the port, newest first
};

// The story of port `port` (of `ports` ports) at `nowMs`, from `history`
// (oldest first); `online` is its state now.
PortStory portStory(const std::vector<HistoryEntry> &history, uint32_t port, uint32_t ports, bool online,
                    int64_t nowMs);

// The fields of each port of `ports` (the adapter's, in order), to show
// beside what a command (`source`, as the history records it) shows of it:
// the link error counters (none where the adapter keeps none), and for a
// port not online "down_since", "likely_cause", "cause_evidence" and
// "recent_events", for one online "flaps_last_hour" and "flaps_last_day".
// The adapter's event buffer is read and recorded in its history on the
// way. False when something could not be read, said on standard error; its
// fields are then none.
bool linkFields(const Library &library, const OpenAdapter &open, const std::vector<HBA_PORTATTRIBUTES> &ports,
                const std::string &source, std::vector<Record> &out);

// The same for every port of adapter `adapter` (`label` in messages) as a
// table, with each port's state: what show adds to an adapter's attributes.
Table linkTable(Library &library, uint32_t adapter, const std::string &label, bool &ok);

} // namespace krvadm

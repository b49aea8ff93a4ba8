// Reading an adapter's event buffer so that nothing read is lost: under the
// lock of the adapter's event history, the buffer is drained and what it
// gave is appended to the history with the time, each port's state and its
// counters. Every command that reads the buffer reads it so.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "access/adapter_access.h"
#include "host/event_history.h"

namespace krvadm {

struct RecordedRead {
    std::vector<HBA_EVENTINFO> drained;        // what this read gave, oldest first
    std::vector<HistoryEntry> history;         // the adapter's history, this read's entry last
    std::vector<HBA_PORTSTATISTICS> statistics; // each port's, as read now (-1: not read)
    std::optional<std::string> failure;        // why the buffer was not read or not recorded
    std::string historyText;                   // the history file's frames, when asked for
};

// The read, recorded as coming from `source` ("ports", "support", ...).
// When the history cannot be used (damaged, another user's), the buffer is
// left unread, so that nothing is lost, and `failure` says why.
RecordedRead readAndRecord(const Library &library, const OpenAdapter &open, const std::string &source,
                           bool wantText = false);

// The history's node name for an adapter.
HistoryWwn historyName(const OpenAdapter &open);

// Each port's state and the counters history keeps, as read now.
std::vector<HistoryPort> historyPorts(const Library &library, const OpenAdapter &open,
                                      std::vector<HBA_PORTSTATISTICS> &statistics);

// The events of `drained` as history keeps them, with the port each concerns
// where the ports' identifiers tell it.
std::vector<HistoryEvent> historyEvents(const std::vector<HBA_EVENTINFO> &drained,
                                        const std::vector<uint32_t> &portFcIds);

} // namespace krvadm

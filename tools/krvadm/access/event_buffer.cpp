/*
 * Turns raw event records into tokens and port ids and picks the newest ones about a port, keeping
 * no state of its own.
 */
#include "access/event_buffer.h"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace krvadm {

namespace {

constexpr std::array<std::pair<uint32_t, const char *>, 6> kEventNames = {{
    {HBA_EVENT_LIP_OCCURRED, "lip_occurred"},
    {HBA_EVENT_LINK_UP, "link_up"},
    {HBA_EVENT_LINK_DOWN, "link_down"},
    {HBA_EVENT_LIP_RESET_OCCURRED, "lip_reset_occurred"},
    {HBA_EVENT_RSCN, "rscn"},
    {HBA_EVENT_PROPRIETARY, "proprietary"},
}};

} // namespace

std::string eventName(uint32_t code) {
    for (const auto &[c, name] : kEventNames)
        if (c == code)
            return name;
    return fmt::format("0x{:x}", code);
}

// EventCode decides which member of the Event union is valid, so it is examined before either is
// read. A code not listed here, proprietary or unknown, yields no port.
std::optional<uint32_t> eventPort(const HBA_EVENTINFO &event) {
    switch (event.EventCode) {
    case HBA_EVENT_LIP_OCCURRED:
    case HBA_EVENT_LINK_UP:
    case HBA_EVENT_LINK_DOWN:
    case HBA_EVENT_LIP_RESET_OCCURRED:
        return event.Event.Link_EventInfo.PortFcId;
    case HBA_EVENT_RSCN:
        return event.Event.RSCN_EventInfo.PortFcId;
    default:
        return std::nullopt;
    }
}

std::vector<HBA_EVENTINFO> eventsAbout(const std::vector<HBA_EVENTINFO> &events, uint32_t portId, bool onlyPort,
                                       std::size_t count) {
    std::vector<HBA_EVENTINFO> out;
    // Walks backwards because the input is oldest first, so the output starts with the newest.
    // Events without a port are dropped even when onlyPort is set.
    for (auto e = events.rbegin(); e != events.rend() && out.size() < count; ++e) {
        auto port = eventPort(*e);
        if (port && (onlyPort || *port == portId))
            out.push_back(*e);
    }
    return out;
}

} // namespace krvadm

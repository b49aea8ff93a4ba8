// krvadm events ADAPTER [--count N] [--timeout S]: waits for port events and
// shows one line for each, as it comes.
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "arguments.h"
#include "command.h"
#include "print/clock_text.h"
#include "access/library.h"
#include "print/output.h"

namespace krvadm {

namespace {

using Clock = std::chrono::steady_clock;
// How often the wait looks for an interrupt.
constexpr auto kWaitSlice = std::chrono::milliseconds(100);
constexpr Range<unsigned> kCountRange{1, UINT32_MAX};
constexpr Seconds kTimeoutRange{0.001, 366.0 * 24 * 3600}; // up to a year

struct EventsOptions {
    std::string adapter;
    unsigned count = 0;   // 0: no limit
    double timeout = 0.0; // seconds; 0: no limit
};

struct PortEvent {
    std::chrono::system_clock::time_point when;
    HBA_WWN wwn;
    HBA_UINT32 type;
};

// Filled on the delivery thread, emptied by the command.
class EventQueue {
  public:
    static void callback(void *self, HBA_WWN wwn, HBA_UINT32 type, HBA_UINT32) {
        auto *queue = static_cast<EventQueue *>(self);
        std::lock_guard lock(queue->mutex_);
        queue->events_.push_back({std::chrono::system_clock::now(), wwn, type});
        queue->arrived_.notify_all();
    }

    std::optional<PortEvent> next(Clock::time_point until) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_until(lock, until, [this] { return !events_.empty(); }))
            return std::nullopt;
        PortEvent event = events_.front();
        events_.pop_front();
        return event;
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<PortEvent> events_;
};

volatile std::sig_atomic_t interrupted = 0;
void onInterrupt(int) { interrupted = 1; }

// SIGINT and SIGTERM end the wait instead of the process, so the callback is
// removed and the library freed.
class InterruptWatch {
  public:
    InterruptWatch() {
        interrupted = 0;
        previousInt_ = std::signal(SIGINT, onInterrupt);
        previousTerm_ = std::signal(SIGTERM, onInterrupt);
    }
    ~InterruptWatch() {
        std::signal(SIGINT, previousInt_);
        std::signal(SIGTERM, previousTerm_);
    }
    InterruptWatch(const InterruptWatch &) = delete;
    InterruptWatch &operator=(const InterruptWatch &) = delete;

  private:
    void (*previousInt_)(int);
    void (*previousTerm_)(int);
};

std::string eventName(HBA_UINT32 type) {
    switch (type) {
    case HBA_EVENT_PORT_UNKNOWN:
        return "port_unknown";
    case HBA_EVENT_PORT_OFFLINE:
        return "port_offline";
    case HBA_EVENT_PORT_ONLINE:
        return "port_online";
    case HBA_EVENT_PORT_NEW_TARGETS:
        return "port_new_targets";
    case HBA_EVENT_PORT_FABRIC:
        return "port_fabric";
    default:
        return fmt::format("0x{:x}", type);
    }
}

Record eventRecord(const PortEvent &event) {
    return {{"time", "Time", utcTimestamp(event.when)},
            {"port_wwn", "Port WWN", wwnOf(event.wwn.wwn)},
            {"event", "Event", eventName(event.type)}};
}

void eventsSetup(CLI::App &command, EventsOptions &o) {
    command.add_option("ADAPTER", o.adapter, "Adapter index or name")->required();
    addNumber(command, "--count", o.count, kCountRange, "Stop after N events (default: no limit)");
    addSeconds(command, "--timeout", o.timeout, kTimeoutRange, "Stop after S seconds (default: no limit)");
}

HBA_STATUS registerFor(const Library &library, HBA_HANDLE handle, EventQueue &queue, HBA_CALLBACKHANDLE &out) {
    auto registerPortEvents = library.api().RegisterForAdapterPortEventsHandler;
    if (!registerPortEvents || !library.api().RemoveCallbackHandler)
        return HBA_STATUS_ERROR_NOT_SUPPORTED;
    HBA_WWN anyPort{};
    return registerPortEvents(EventQueue::callback, &queue, handle, anyPort, &out);
}

int watchEvents(Context &context, const EventsOptions &o) {
    auto adapter = adapterArgument(context, o.adapter);
    if (!adapter)
        return kExitFailed;
    Library &library = context.library();
    AdapterHandle handle(library, *adapter);
    if (!handle)
        return fail("cannot open adapter " + o.adapter);
    // A delivery may still be finishing when the callback is removed; the
    // queue lives until the library has been freed.
    static EventQueue queue;
    HBA_CALLBACKHANDLE callback = nullptr;
    HBA_STATUS status = registerFor(library, handle.get(), queue, callback);
    if (status == HBA_STATUS_ERROR_NOT_SUPPORTED)
        return fail("adapter " + o.adapter + " does not report port events (a driver of generation 8 or later is needed)");
    if (status != HBA_STATUS_OK)
        return fail("registering for the port events of adapter " + o.adapter + " failed: " + statusName(status));
    context.note("listening for port events on " + library.adapterName(*adapter));

    InterruptWatch watch;
    std::optional<Clock::time_point> deadline;
    if (o.timeout > 0)
        deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.timeout));
    unsigned seen = 0;
    while ((o.count == 0 || seen < o.count) && !interrupted) {
        Clock::time_point until = Clock::now() + kWaitSlice;
        if (deadline && *deadline < until)
            until = *deadline;
        if (auto event = queue.next(until)) {
            if (!context.showLine(eventRecord(*event)))
                break; // the reader went away; main says so
            ++seen;
        } else if (deadline && Clock::now() >= *deadline) {
            break;
        }
    }
    library.api().RemoveCallbackHandler(callback);
    if (!flushResults())
        return kExitFailed;
    if (o.count != 0 && seen < o.count)
        return fail(fmt::format("{} of {} port events before the {}", seen, o.count,
                                interrupted ? "interrupt" : "timeout"));
    return kExitOk;
}

} // namespace

void addEventCommands(CommandSet &commands) {
    commands
        .add<EventsOptions>("events", "Wait for port events of an adapter and show each as it comes", eventsSetup,
                            watchEvents)
        .verbosity();
}

} // namespace krvadm

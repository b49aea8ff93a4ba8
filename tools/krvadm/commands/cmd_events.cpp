// krvadm events [ADAPTER] [--follow] [--count N] [--timeout S]: waits for
// port events of one adapter or of every adapter that reports them, and
// shows one line for each, as it comes, naming the adapter and the port.
// With --follow it is the recorder: it keeps in each adapter's event
// history what the adapter held when it started, and at each event what
// the event buffer holds with the counters read at that moment.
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
#include "access/adapter_access.h"
#include "access/event_recording.h"
#include "access/library.h"
#include "print/output.h"

namespace krvadm {

namespace {

using Clock = std::chrono::steady_clock;
// How often the wait looks for an interrupt.
constexpr auto kWaitSlice = std::chrono::milliseconds(100);
constexpr Range<unsigned> kCountRange{1, UINT32_MAX};
constexpr Seconds kTimeoutRange{0.001, 366.0 * 24 * 3600}; // up to a year

constexpr const char *kRecorder = "events --follow";

struct EventsOptions {
    std::string adapter; // empty: every adapter
    bool follow = false;
    unsigned count = 0;   // 0: no limit
    double timeout = 0.0; // seconds; 0: no limit
};

struct PortEvent {
    std::chrono::system_clock::time_point when;
    std::size_t source; // the listened adapter it came from
    HBA_WWN wwn;
    HBA_UINT32 type;
};

class EventQueue;

// What a callback's user data points to: the queue, and which adapter.
struct Source {
    EventQueue *queue;
    std::size_t index;
};

// Filled on the delivery thread, emptied by the command.
class EventQueue {
  public:
    static void callback(void *data, HBA_WWN wwn, HBA_UINT32 type, HBA_UINT32) {
        auto *source = static_cast<Source *>(data);
        EventQueue *queue = source->queue;
        std::lock_guard lock(queue->mutex_);
        queue->events_.push_back({std::chrono::system_clock::now(), source->index, wwn, type});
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

// An adapter listened to: opened, registered, its ports' WWNs.
struct Listened {
    OpenAdapter open;
    std::vector<HBA_WWN> ports;
    HBA_CALLBACKHANDLE callback = nullptr;
};

Value portOf(const Listened &l, const HBA_WWN &wwn) {
    for (std::size_t p = 0; p < l.ports.size(); ++p)
        if (std::equal(std::begin(wwn.wwn), std::end(wwn.wwn), std::begin(l.ports[p].wwn)))
            return uint64_t{p};
    return {};
}

Record eventRecord(const PortEvent &event, const Listened &l) {
    return {{"time", "Time", utcTimestamp(event.when)},
            {"adapter", "Adapter", uint64_t{l.open.adapter}},
            {"adapter_name", "Adapter name", l.open.name},
            {"port", "Port", portOf(l, event.wwn)},
            {"port_wwn", "Port WWN", wwnOf(event.wwn.wwn)},
            {"event", "Event", eventName(event.type)}};
}

void eventsSetup(CLI::App &command, EventsOptions &o) {
    command.add_option("ADAPTER", o.adapter, "Adapter index or name (default: every adapter that reports port events)");
    command.add_flag("--follow", o.follow,
                     "Record: keep each event, and what the adapter's event buffer holds, with the counters read at "
                     "that moment, in the adapter's event history (as krvadm-events.service runs it)");
    addNumber(command, "--count", o.count, kCountRange, "Stop after N events (default: no limit)");
    addSeconds(command, "--timeout", o.timeout, kTimeoutRange, "Stop after S seconds (default: no limit)");
}

HBA_STATUS registerFor(const Library &library, HBA_HANDLE handle, Source &source, HBA_CALLBACKHANDLE &out) {
    auto registerPortEvents = library.api().RegisterForAdapterPortEventsHandler;
    if (!registerPortEvents || !library.api().RemoveCallbackHandler)
        return HBA_STATUS_ERROR_NOT_SUPPORTED;
    HBA_WWN anyPort{};
    return registerPortEvents(EventQueue::callback, &source, handle, anyPort, &out);
}

// Keeps what the adapter's event buffer holds in its history; says on
// standard error when it cannot, and goes on (the adapter may come back).
void record(Context &context, const Listened &l) {
    RecordedRead read = readAndRecord(context.library(), l.open, kRecorder);
    if (read.failure)
        fail("adapter " + l.open.name + ": " + *read.failure + "; recording goes on with the next event");
}

// Opens and registers the adapters asked for; a failure of a named adapter
// ends the command, one of every adapter only when none is left.
bool listen(Context &context, const EventsOptions &o, std::deque<Listened> &listened, std::deque<Source> &sources,
            EventQueue &queue) {
    Library &library = context.library();
    std::vector<uint32_t> adapters;
    if (!o.adapter.empty()) {
        auto adapter = adapterArgument(context, o.adapter);
        if (!adapter)
            return false;
        adapters.push_back(*adapter);
    } else {
        for (uint32_t a = 0; a < library.adapterCount(); ++a)
            adapters.push_back(a);
    }
    for (uint32_t a : adapters) {
        std::string label = o.adapter.empty() ? std::to_string(a) : o.adapter, why;
        auto open = openAdapter(library, a, label, why);
        if (!open) {
            fail(why);
            if (!o.adapter.empty())
                return false;
            continue;
        }
        Listened l{std::move(*open), {}, nullptr};
        for (uint32_t p = 0; p < l.open.ports; ++p)
            l.ports.push_back(readPort(library, l.open, p, why).value_or(HBA_PORTATTRIBUTES{}).PortWWN);
        Source &source = sources.emplace_back(Source{&queue, listened.size()});
        HBA_STATUS status = registerFor(library, l.open.handle->get(), source, l.callback);
        if (status != HBA_STATUS_OK) {
            std::string message =
                status == HBA_STATUS_ERROR_NOT_SUPPORTED
                    ? "adapter " + label + " does not report port events (a driver of generation 8 or later is needed)"
                    : "registering for the port events of adapter " + label + " failed: " + statusName(status);
            sources.pop_back();
            if (!o.adapter.empty())
                return fail(message), false;
            context.note(message);
            continue;
        }
        context.note("listening for port events on " + l.open.name);
        listened.push_back(std::move(l));
    }
    if (listened.empty())
        return fail("no adapter reports port events"), false;
    return true;
}

int watchEvents(Context &context, const EventsOptions &o) {
    // A delivery may still be finishing when a callback is removed; the
    // queue and the sources live until the library has been freed.
    static EventQueue queue;
    static std::deque<Source> sources;
    std::deque<Listened> listened;
    if (!listen(context, o, listened, sources, queue))
        return kExitFailed;
    if (o.follow)
        for (const Listened &l : listened)
            record(context, l); // what the adapter held before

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
            const Listened &l = listened[event->source];
            if (o.follow)
                record(context, l);
            if (!context.showLine(eventRecord(*event, l)))
                break; // the reader went away; main says so
            ++seen;
        } else if (deadline && Clock::now() >= *deadline) {
            break;
        }
    }
    for (const Listened &l : listened)
        context.library().api().RemoveCallbackHandler(l.callback);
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
        .add<EventsOptions>("events",
                            "Wait for port events of an adapter (or every adapter) and show each as it comes; "
                            "--follow records them in the event history",
                            eventsSetup, watchEvents)
        .verbosity();
}

} // namespace krvadm

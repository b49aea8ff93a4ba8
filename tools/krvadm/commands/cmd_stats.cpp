// krvadm stats [ADAPTER [PORT]] [--watch [--interval S] [--count N]] [--reset]:
// the counters of the ports (of every adapter unless one is named), their
// rates as they run, or their reset.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "access/adapter_access.h"
#include "arguments.h"
#include "print/clock_text.h"
#include "command.h"
#include "counter_rates.h"
#include "access/port_counters.h"
#include "print/port_names.h"
#include "print/scsi_decode.h"

namespace krvadm {

namespace {

// Seconds: from a tenth of a second to one day (24 * 3600 = 86400).
constexpr Seconds kIntervals{0.1, 86400};
constexpr double kDefaultInterval = 1;
// Starts at 1 because a count of 0 in StatsOptions already means that no limit was given.
constexpr Range<uint64_t> kSamples{1, 1000000000};
// The record of the adapter's status command that ReadStatus fills.
constexpr std::size_t kStatusRecordSize = 88;
// The port whose counters the adapter's status command reads and clears.
constexpr uint32_t kStatusCommandPort = 0;

struct StatsOptions {
    std::string adapter; // empty: every adapter
    std::optional<uint32_t> port;
    bool watch = false;
    double interval = kDefaultInterval;
    uint64_t count = 0; // 0: until interrupted
    bool reset = false;
    bool changed = false; // --watch: only the ports whose counters moved
};

// The needs() and excludes() calls make the parser refuse --interval, --count or --changed without
// --watch, and --reset together with it, so the handlers need not check these combinations.
void statsSetup(CLI::App &command, StatsOptions &o) {
    command.add_option("ADAPTER", o.adapter, "Adapter index or name (default: every adapter)");
    addNumber(command, "PORT", o.port, kPortRange, "Port number (default: every port)");
    CLI::Option *watch = command.add_flag("--watch", o.watch, "Show the rates and the error counters that moved, "
                                                              "every interval, until interrupted or --count");
    addSeconds(command, "--interval", o.interval, kIntervals, "Seconds between samples (default 1)")->needs(watch);
    addNumber(command, "--count", o.count, kSamples, "Stop after N samples")->needs(watch);
    command.add_flag("--changed", o.changed, "Show only the ports whose counters moved since the last sample")
        ->needs(watch);
    command.add_flag("--reset", o.reset, "Reset the counters")->excludes(watch);
}

// The ports a command covers, with their adapters open.
struct Covered {
    // Owns the open adapters, so a Covered has to outlive every use of their handles.
    std::vector<OpenAdapter> adapters;
    // Holds an index rather than a pointer, because `adapters` may move its elements as it grows.
    std::vector<std::pair<std::size_t, uint32_t>> ports; // adapter (in `adapters`) and port
};

// All or nothing: one adapter that cannot be opened gives nullopt, and the adapters opened before
// it go with the local Covered. The port option is used only when an adapter is named; otherwise
// every port of every adapter is listed.
std::optional<Covered> coveredPorts(Context &context, const StatsOptions &o) {
    Covered out;
    if (!o.adapter.empty()) {
        auto open = openAdapter(context, o.adapter);
        if (!open)
            return std::nullopt;
        auto ports = choosePorts(*open, o.port, o.adapter);
        if (!ports)
            return std::nullopt;
        // Index 0 is the place the one named adapter takes when it is pushed below.
        for (uint32_t p : *ports)
            out.ports.emplace_back(0, p);
        out.adapters.push_back(std::move(*open));
        return out;
    }
    auto count = everyAdapter(context);
    if (!count)
        return std::nullopt;
    Library &library = context.library();
    for (uint32_t a = 0; a < *count; ++a) {
        std::string why;
        auto open = openAdapter(library, a, std::to_string(a), why);
        if (!open) {
            fail(why);
            return std::nullopt;
        }
        // The size before the push is the index this adapter is about to get. With one adapter
        // already held, a second one with two ports adds (1, 0) and (1, 1). The loop must stay
        // ahead of the push, which moves *open away.
        for (uint32_t p = 0; p < open->ports; ++p)
            out.ports.emplace_back(out.adapters.size(), p);
        out.adapters.push_back(std::move(*open));
    }
    return out;
}

// Reports a failure itself, so callers only have to act on the missing value and must not print a
// second message.
std::optional<HBA_PORTSTATISTICS> readCounters(const Library &library, const OpenAdapter &open, uint32_t port) {
    HBA_PORTSTATISTICS s{};
    HBA_STATUS status = library.api().GetPortStatisticsHandler(open.handle->get(), port, &s);
    if (status == HBA_STATUS_OK)
        return s;
    fail("reading the statistics of port " + std::to_string(port) + " of adapter " + open.name +
         " failed: " + statusName(status));
    return std::nullopt;
}


int showStatistics(Context &context, const Covered &covered) {
    std::vector<Record> records;
    for (const auto &[a, port] : covered.ports) {
        const OpenAdapter &open = covered.adapters[a];
        auto s = readCounters(context.library(), open, port);
        // Records are shown only after the loop, so one unreadable port ends the command without
        // any of the statistics gathered so far.
        if (!s)
            return kExitFailed;
        Record record{{"adapter", "Adapter", open.name}, {"port", "Port", uint64_t{port}}};
        for (const Counter &c : kCounters)
            record.push_back({c.key, c.label, counterShown((*s).*c.field)});
        records.push_back(std::move(record));
    }
    context.show(Report().records("statistics", "Port statistics", std::move(records)));
    return kExitOk;
}

// ---- --watch ----

using Clock = std::chrono::steady_clock;

// Unlike the plain listing, a failed read does not end the watch: it is remembered in `ok`, which
// never turns true again, and decides the exit status once the requested samples are done. With a
// count of 0 the loop is left only when printing fails.
int watchStatistics(Context &context, const Covered &covered, const StatsOptions &o) {
    const Library &library = context.library();
    std::vector<CounterSampler> samplers(covered.ports.size());
    bool ok = true;
    for (std::size_t i = 0; i < covered.ports.size(); ++i) {
        const auto &[a, port] = covered.ports[i];
        auto first = readCounters(library, covered.adapters[a], port);
        ok = first.has_value() && ok;
        // The baseline: its result is dropped, since no time has passed yet over which a rate
        // could be worked out.
        samplers[i].take(first, 0);
    }
    SeriesPrinter printer(context.format(), isatty(STDOUT_FILENO) == 1);
    auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.interval));
    Clock::time_point taken = Clock::now();
    for (uint64_t sample = 1; o.count == 0 || sample <= o.count; ++sample) {
        // The wait runs from the previous wake-up, so the time spent reading and printing counts
        // towards the interval. With 1 s asked for and 0.3 s of work, it sleeps about 0.7 s; after
        // 1.4 s of work it does not sleep at all.
        std::this_thread::sleep_until(taken + interval);
        Clock::time_point now = Clock::now();
        // The measured time, not the requested interval, goes to the samplers and into the
        // heading, so a late sample is not taken for one of the nominal length.
        double seconds = std::chrono::duration<double>(now - taken).count();
        taken = now;
        Table rows{rateColumns(), {}};
        for (std::size_t i = 0; i < covered.ports.size(); ++i) {
            const auto &[a, port] = covered.ports[i];
            auto current = readCounters(library, covered.adapters[a], port);
            ok = current.has_value() && ok;
            bool moved = samplers[i].moved(current);
            // The empty third cell is the port state, filled in below if the attributes can be
            // read. Rate cells follow only when the sampler returns something, so a row may end
            // after these three.
            std::vector<Value> row{covered.adapters[a].name, uint64_t{port}, Value{}};
            if (auto c = samplers[i].take(current, seconds))
                for (Value &v : rateCells(*c))
                    row.push_back(std::move(v));
            // The port's state: its attributes, whose query of the fabric's
            // name server sends frames, which the next sample leaves out.
            std::string why;
            if (auto attributes = readPort(library, covered.adapters[a], port, why)) {
                row[2] = portStateName(attributes->PortState);
                // Without a current reading the empty value is passed on as it is, which avoids a
                // second read of a port that has just failed.
                samplers[i].compareNextWith(current ? readCounters(library, covered.adapters[a], port) : current);
            }
            // Only the row is held back: with --changed, a sample in which nothing moved is still
            // printed, with its heading and no rows.
            if (moved || !o.changed)
                rows.add(std::move(row));
        }
        Record heading{{"time", "Time", utcTimestamp(std::chrono::system_clock::now())},
                       {"sample", "Sample", sample},
                       {"interval_seconds", "Seconds", seconds}};
        if (!printer.print(heading, "ports", rows))
            return kExitFailed; // the reader went away
    }
    return ok ? kExitOk : kExitFailed;
}

// ---- --reset ----

// Resets a port's counters: through the HBA API, and where the library
// leaves them as they were, for the port the adapter's status command
// reads, through that command's clear flag. The way that worked ("already
// zero" when the counters read 0 and nothing went back); nothing when
// neither did.
std::optional<Term> resetCounters(const Library &library, const OpenAdapter &open, uint32_t port,
                                  const HBA_PORTSTATISTICS &before, HBA_PORTSTATISTICS &after) {
    // Overwrites `after` only when the read succeeds, so it keeps the last good reading for the
    // checks below and for the caller's table.
    auto readAfter = [&]() {
        auto now = readCounters(library, open, port);
        if (now)
            after = *now;
        return now.has_value();
    };
    // The library may have no such handler. The call gives no status to go by, so its effect is
    // judged by reading the counters again and comparing.
    if (auto reset = library.api().ResetStatisticsHandler) {
        reset(open.handle->get(), port);
        if (readAfter() && compareCounters(before, after, 0).reset)
            return term("reset statistics");
    }
    if (port == kStatusCommandPort) {
        uint8_t record[kStatusRecordSize] = {};
        // The filled record is not used; the command is called for its clear flag, the last
        // argument. The order of the conditions matters: the counters are read again only after
        // the command succeeded, and compared only after that read succeeded.
        if (adapterCalls().ReadStatus(open.adapter, record, 1) == KORVAN_DIAG_OK && readAfter() &&
            countersRestarted(before, after))
            return term("adapter status command");
    }
    // Reached when neither way showed a reset. If no later read succeeded, `after` is still the
    // caller's copy of `before`, and the test then rests on that first reading alone.
    if (countersRestarted(before, after))
        return term("already zero");
    return std::nullopt;
}

// A port that will not reset is reported and gets its row, and the others are still tried. A port
// whose counters cannot be read beforehand ends the command at once without the table, though
// ports ahead of it may already have been reset.
int resetStatistics(Context &context, const Covered &covered) {
    const Library &library = context.library();
    Table table{{{"adapter", "Adapter"},
                 {"port", "Port"},
                 {"reset", "Reset"},
                 {"method", "How"},
                 {"seconds_since_last_reset", "Seconds since reset"}},
                {}};
    bool ok = true;
    for (const auto &[a, port] : covered.ports) {
        const OpenAdapter &open = covered.adapters[a];
        auto before = readCounters(library, open, port);
        if (!before)
            return kExitFailed;
        // Starts as a copy so that the seconds column has a value even when no read after the
        // reset succeeds.
        HBA_PORTSTATISTICS after = *before;
        auto method = resetCounters(library, open, port, *before, after);
        if (!method) {
            fail(fmt::format("the counters of port {} of adapter {} were not reset: the library keeps them as they "
                             "were{}",
                             port, open.name,
                             port == kStatusCommandPort ? ", and so does the adapter's status command"
                                                        : ", and the adapter's status command clears port 0 only"));
            ok = false;
        }
        table.add({open.name, uint64_t{port}, method.has_value(), method ? Value{*method} : Value{},
                   counterShown(after.SecondsSinceLastReset)});
    }
    context.show(Report().table("reset", "Counters reset", std::move(table)));
    return ok ? kExitOk : kExitFailed;
}

// Opens everything first, then picks one of the three modes. `covered` lives here, so the adapters
// stay open until the chosen mode returns.
int statistics(Context &context, const StatsOptions &o) {
    auto covered = coveredPorts(context, o);
    if (!covered)
        return kExitFailed;
    if (o.watch)
        return watchStatistics(context, *covered, o);
    if (o.reset)
        return resetStatistics(context, *covered);
    return showStatistics(context, *covered);
}

} // namespace

void addStatisticsCommands(CommandSet &commands) {
    commands.add<StatsOptions>("stats", "Show the counters of the ports, watch their rates, or reset them",
                               statsSetup, statistics);
}

} // namespace krvadm

// Port statistics: counters that grow with the traffic the simulated
// adapters carry.
#include "hba/statistics.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <iterator>

#include "control/journal.h"
#include "hba/counters.h"
#include "pqd/pqd.h"
#include "pqdsim/control.h"
#include "world/world.h"
#include "world/world_reader.h"

namespace pqdsim {

namespace {

// Frame header, start and end of frame and CRC around every payload.
constexpr int64_t kFrameOverheadWords = 9;

// Payload bytes are rounded up to whole words: 5 bytes give 9 + 2 = 11, and an empty payload still
// costs 9.
int64_t frameWords(std::size_t payloadBytes) {
    return kFrameOverheadWords + static_cast<int64_t>((payloadBytes + 3) / 4);
}

constexpr int64_t kMillisecondsPerSecond = 1000;
constexpr int64_t kMillisecondsPerHour = 3600 * kMillisecondsPerSecond;
constexpr int64_t kBytesPerWord = 4;
// The order is fixed: loadSince picks the rates by index, 0 and 1 for sending, 2 and 3 for
// receiving.
constexpr const char *kLoadKeys[] = {"tx_frames", "tx_bytes", "rx_frames", "rx_bytes"};

int64_t nowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int64_t now() { return nowMilliseconds() / kMillisecondsPerSecond; }

// What a port carries while it is online: per second each way, and link
// faults per hour (by counter key).
struct PortLoad {
    std::array<int64_t, std::size(kLoadKeys)> perSecond{}; // in kLoadKeys' order
    PortCounters errorsPerHour;
};

// The world's starting values stay in `given` so that powerOn can return to them, while `ports`
// holds the running counters. Loads are not part of the saved record and come from the world
// alone.
struct StatisticsState : PartState {
    std::vector<PortCounters> given; // by the world, for each port
    std::vector<PortLoad> loads;     // by the world, for each port
    std::vector<PortCounters> ports;
};

void readLoad(const WorldReader &load, PortLoad &out) {
    for (std::size_t i = 0; i < std::size(kLoadKeys); ++i) {
        load.i64(kLoadKeys[i], out.perSecond[i]);
        if (out.perSecond[i] < 0)
            load.fail(kLoadKeys[i], "below 0");
    }
    load.object("errors_per_hour", [&](const WorldReader &errors) {
        for (const CounterField &field : kCounterFields) {
            errors.i64(field.key, out.errorsPerHour.*field.model);
            if (out.errorsPerHour.*field.model < 0)
                errors.fail(field.key, "below 0");
        }
    });
}

// `rate` per `unit` milliseconds over `elapsed` milliseconds, whole.
int64_t over(int64_t rate, int64_t elapsed, int64_t unit) {
    // The product is formed in 128 bits because 12,000,000,000 bytes per second over 1,000,000,000
    // milliseconds already exceeds 64 bits. Division drops the fraction: 3 per hour gives 0 after
    // 19 minutes and 1 after 20.
    return static_cast<int64_t>(static_cast<__int128>(rate) * elapsed / unit);
}

// What the load added to the counters since they were settled.
PortCounters loadSince(const PortLoad &load, int64_t elapsed) {
    // The loop treats each counter as an hourly fault rate, so the time, frame and word counters
    // must be set after it. For 100 frames and 4000 bytes per second over 2500 ms, frames are 250
    // and words 2500 + 250 * 9 = 4750.
    PortCounters by;
    for (const CounterField &field : kCounterFields)
        by.*field.model = over(load.errorsPerHour.*field.model, elapsed, kMillisecondsPerHour);
    by.secondsSinceLastReset = 0;
    by.txFrames = over(load.perSecond[0], elapsed, kMillisecondsPerSecond);
    by.rxFrames = over(load.perSecond[2], elapsed, kMillisecondsPerSecond);
    by.txWords = over(load.perSecond[1], elapsed, kMillisecondsPerSecond * kBytesPerWord) +
                 by.txFrames * kFrameOverheadWords;
    by.rxWords = over(load.perSecond[3], elapsed, kMillisecondsPerSecond * kBytesPerWord) +
                 by.rxFrames * kFrameOverheadWords;
    return by;
}

void add(PortCounters &to, const PortCounters &by) {
    for (const CounterField &field : kCounterFields)
        to.*field.model += by.*field.model;
}

// Keeps stored counters apart from the load that has built up since loadSince. Reading through
// current() adds that load to a copy, so time passing needs no writes; settle() is what folds it
// into the stored values.
class StatisticsPart : public PartOf<StatisticsState> {
  public:
    using PartOf::PartOf;

    void read(const WorldReader &r, Adapter &a) const override {
        StatisticsState &s = of(a);
        s.given.resize(a.ports.size());
        s.loads.resize(a.ports.size());
        eachPort(r, a, [&](const WorldReader &port, Port &p) {
            // The index is the port's distance from the start of a.ports, so eachPort must pass
            // the element itself and not a copy. Both vectors are sized beforehand for this.
            auto index = static_cast<std::size_t>(&p - a.ports.data());
            port.object("load", [&](const WorldReader &load) { readLoad(load, s.loads[index]); });
            PortCounters &c = s.given[index];
            port.object("statistics", [&](const WorldReader &item) {
                for (const CounterField &field : kCounterFields) {
                    item.i64(field.key, c.*field.model);
                    if (c.*field.model < 0)
                        item.fail(field.key, "below 0");
                }
            });
        });
        s.ports = s.given;
    }

    void powerOn(Adapter &a) const override {
        StatisticsState &s = of(a);
        // Whatever was counted before is discarded; the world's values return and both clocks
        // start now.
        s.ports = s.given;
        for (PortCounters &c : s.ports) {
            c.since = now();
            c.loadSince = nowMilliseconds();
        }
    }

    std::vector<uint32_t> items(const Adapter &a) const override {
        std::vector<uint32_t> out(of(a).ports.size());
        for (uint32_t p = 0; p < out.size(); ++p)
            out[p] = p;
        return out;
    }

    // The fields must be written in the order load() reads them. Load not yet settled is not in
    // the counters, but loadSince is saved, so current() can work it out again after loading.
    void save(const Adapter &a, uint32_t item, state::ByteWriter &w) const override {
        const PortCounters &c = of(a).ports[item];
        w.i64(c.since);
        w.i64(c.loadSince);
        for (const CounterField &field : kCounterFields)
            w.i64(c.*field.model);
    }

    bool load(Adapter &a, uint32_t item, state::ByteReader &r) const override {
        StatisticsState &s = of(a);
        // The port must already exist, since loading fills entries that read() has sized and adds
        // none.
        if (item >= s.ports.size())
            return false;
        PortCounters c;
        c.since = r.i64();
        c.loadSince = r.i64();
        for (const CounterField &field : kCounterFields)
            c.*field.model = r.i64();
        s.ports[item] = c;
        return true;
    }

    // The counters as they read now.
    PortCounters current(const Adapter &a, std::size_t port) const {
        const StatisticsState &s = of(a);
        PortCounters c = s.ports[port];
        // Load counts only while the port is online and loadSince has been set; from zero, the
        // elapsed time would run from 1970. A clock set back gives zero elapsed time, so load
        // never lowers a counter.
        if (port < s.loads.size() && port < a.ports.size() && a.ports[port].state == HBA_PORTSTATE_ONLINE &&
            c.loadSince > 0)
            add(c, loadSince(s.loads[port], std::max<int64_t>(0, nowMilliseconds() - c.loadSince)));
        return c;
    }

    // The counters to change; the load keeps counting on top of them.
    PortCounters *port(Adapter &a, std::size_t port) const {
        StatisticsState &s = of(a);
        if (port >= s.ports.size())
            return nullptr;
        // Marks just this port's item as changed, before the caller writes through the pointer.
        // Read-only callers should use current().
        changed(a, static_cast<uint32_t>(port));
        return &s.ports[port];
    }

    // The load so far added to the counters, counting anew from now. Only
    // when the port's state changes: each settling drops what is less than
    // one of each counter.
    void settle(Adapter &a, std::size_t port) const {
        // The load must be added before loadSince moves, or the time up to now would be lost.
        if (PortCounters *c = this->port(a, port)) {
            *c = current(a, port);
            c->loadSince = nowMilliseconds();
        }
    }
};

const StatisticsPart kPart("statistics");

void fillStatistics(const PortCounters &c, HBA_PORTSTATISTICS &out) {
    for (const CounterField &field : kCounterFields)
        out.*field.record = c.*field.model;
    // Set after the loop to replace the stored value with one that runs on: 100 stored seconds and
    // 60 since `since` read as 160.
    out.SecondsSinceLastReset = c.secondsSinceLastReset + std::max<int64_t>(0, now() - c.since);
}

} // namespace

const Part &statisticsPart() { return kPart; }

// An unknown port gives default counters, not an error, so callers that must tell the difference
// check the index first.
PortCounters counters(const Adapter &a, std::size_t port) {
    return port < kPart.of(a).ports.size() ? kPart.current(a, port) : PortCounters{};
}

// Call it while the old state still stands, because current() looks at the state. Settling before
// a port goes online moves loadSince past the offline time, which would otherwise count as load.
void settleLoad(Adapter &a, std::size_t port) { kPart.settle(a, port); }

// An exchange counts as one frame each way whatever its size, and an unknown port is ignored.
void recordExchange(Adapter &a, std::size_t port, std::size_t requestBytes, std::size_t responseBytes) {
    if (PortCounters *c = kPart.port(a, port)) {
        ++c->txFrames;
        c->txWords += frameWords(requestBytes);
        ++c->rxFrames;
        c->rxWords += frameWords(responseBytes);
    }
}

void countLinkFailure(Adapter &a, std::size_t port) {
    if (PortCounters *c = kPart.port(a, port))
        ++c->linkFailureCount;
}

void addToCounters(Adapter &a, std::size_t port, const PortCounters &by) {
    if (PortCounters *c = kPart.port(a, port))
        add(*c, by);
}

void resetCounters(Adapter &a, std::size_t port) {
    // Assigning a whole new record also clears the stored seconds, and the fresh loadSince keeps
    // earlier load from coming back. The world's given values return only with powerOn.
    if (PortCounters *c = kPart.port(a, port))
        *c = PortCounters{now(), nowMilliseconds()};
}

} // namespace pqdsim

using namespace pqdsim;

extern "C" HBA_STATUS GetPortStatistics(uint32_t adapter, uint32_t port, HBA_PORTSTATISTICS *statistics) {
    Call call("GetPortStatistics", adapter, {port});
    if (call.injected())
        return call.result(static_cast<HBA_STATUS>(*call.injected()));
    auto lock = readWorld();
    const Adapter *a = findAdapter(adapter);
    if (!a || port >= a->ports.size())
        return call.result(HBA_STATUS_ERROR_ILLEGAL_INDEX);
    if (!statistics)
        return call.result(HBA_STATUS_ERROR_ARG);
    fillStatistics(counters(*a, port), *statistics);
    call.buffer(statistics, sizeof *statistics);
    return call.result(HBA_STATUS_OK);
}

extern "C" int pqdsim_add_traffic(uint32_t adapter, uint32_t port, uint32_t exchanges, uint32_t bytes) {
    auto lock = lockWorld();
    Adapter *a = worldAdapter(adapter);
    if (!a || port >= a->ports.size())
        return -1;
    // The same size is used both ways: 10 exchanges of 512 bytes add 10 frames and 10 * (9 + 128)
    // = 1370 words in each direction.
    for (uint32_t i = 0; i < exchanges; ++i)
        recordExchange(*a, port, bytes, bytes);
    return 0;
}

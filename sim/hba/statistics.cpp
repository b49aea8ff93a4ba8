// Port statistics: counters that grow with the traffic the simulated
// adapters carry.
#include "hba/statistics.h"

#include <algorithm>
#include <chrono>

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

int64_t frameWords(std::size_t payloadBytes) {
    return kFrameOverheadWords + static_cast<int64_t>((payloadBytes + 3) / 4);
}

int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct StatisticsState : PartState {
    std::vector<PortCounters> given; // by the world, for each port
    std::vector<PortCounters> ports;
};

class StatisticsPart : public PartOf<StatisticsState> {
  public:
    using PartOf::PartOf;

    void read(const WorldReader &r, Adapter &a) const override {
        StatisticsState &s = of(a);
        s.given.resize(a.ports.size());
        eachPort(r, a, [&](const WorldReader &port, Port &p) {
            PortCounters &c = s.given[static_cast<std::size_t>(&p - a.ports.data())];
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
        s.ports = s.given;
        for (PortCounters &c : s.ports)
            c.since = now();
    }

    std::vector<uint32_t> items(const Adapter &a) const override {
        std::vector<uint32_t> out(of(a).ports.size());
        for (uint32_t p = 0; p < out.size(); ++p)
            out[p] = p;
        return out;
    }

    void save(const Adapter &a, uint32_t item, state::ByteWriter &w) const override {
        const PortCounters &c = of(a).ports[item];
        w.i64(c.since);
        for (const CounterField &field : kCounterFields)
            w.i64(c.*field.model);
    }

    bool load(Adapter &a, uint32_t item, state::ByteReader &r) const override {
        StatisticsState &s = of(a);
        if (item >= s.ports.size())
            return false;
        PortCounters c;
        c.since = r.i64();
        for (const CounterField &field : kCounterFields)
            c.*field.model = r.i64();
        s.ports[item] = c;
        return true;
    }

    PortCounters *port(Adapter &a, std::size_t port) const {
        StatisticsState &s = of(a);
        if (port >= s.ports.size())
            return nullptr;
        changed(a, static_cast<uint32_t>(port));
        return &s.ports[port];
    }
};

const StatisticsPart kPart("statistics");

void fillStatistics(const PortCounters &c, HBA_PORTSTATISTICS &out) {
    for (const CounterField &field : kCounterFields)
        out.*field.record = c.*field.model;
    out.SecondsSinceLastReset = c.secondsSinceLastReset + std::max<int64_t>(0, now() - c.since);
}

} // namespace

const Part &statisticsPart() { return kPart; }

const PortCounters &counters(const Adapter &a, std::size_t port) {
    static const PortCounters kNone;
    const auto &ports = kPart.of(a).ports;
    return port < ports.size() ? ports[port] : kNone;
}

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
        for (const CounterField &field : kCounterFields)
            c->*field.model += by.*field.model;
}

void resetCounters(Adapter &a, std::size_t port) {
    if (PortCounters *c = kPart.port(a, port))
        *c = PortCounters{now()};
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
    for (uint32_t i = 0; i < exchanges; ++i)
        recordExchange(*a, port, bytes, bytes);
    return 0;
}

/*
 * Records port event callbacks so that a test can compare them with what it raised. A test starts
 * from the world in eventWorld(), opens an adapter and registers Recorder::callback through
 * listen(); the calls then gather in one process-wide list guarded by recorderLock. delivered()
 * waits for the events to drain before it takes that list, which leaves it empty for the next
 * round.
 */
#include "support/event_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "pqdsim/control.h"

namespace korvan::test {

namespace {
std::mutex recorderLock;
std::vector<Delivered> calls;
constexpr uint32_t kDrainTimeoutMs = 10000;
} // namespace

const char *const kPort0Wwn = "10:00:00:e0:8b:00:00:01";
const char *const kPort1Wwn = "10:00:00:e0:8b:00:00:02";

void Recorder::callback(void *userData, HBA_WWN wwn, HBA_UINT32 type, HBA_UINT32 fabricPortId) {
    Delivered d{*static_cast<int *>(userData), {}, type, fabricPortId};
    std::copy(std::begin(wwn.wwn), std::end(wwn.wwn), d.wwn.begin());
    std::lock_guard lock(recorderLock);
    calls.push_back(d);
}

std::vector<Delivered> Recorder::taken() {
    std::lock_guard lock(recorderLock);
    return std::exchange(calls, {});
}

void Recorder::clear() { (void)taken(); }

WwnBytes wwnOf(const char *text) {
    WwnBytes out{};
    unsigned b[8];
    // All eight hex bytes must parse, otherwise the result stays all zero. kPort1Wwn gives 10 00
    // 00 e0 8b 00 00 02.
    if (std::sscanf(text, "%x:%x:%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]) == 8)
        for (int i = 0; i < 8; ++i)
            out[i] = static_cast<uint8_t>(b[i]);
    return out;
}

std::string eventWorld() {
    return R"({"adapters": [
      {"model": "KV8200", "node_wwn": "20:00:00:e0:8b:00:00:01", "driver_version": "8.0.16", "pci_id": 1,
       "ports": [{"port_wwn": "10:00:00:e0:8b:00:00:01", "port_state": "online"},
                 {"port_wwn": "10:00:00:e0:8b:00:00:02", "port_state": "online"}]},
      {"model": "KV4100", "node_wwn": "20:00:00:e0:8b:00:00:03", "driver_version": "7.3.2", "pci_id": 1,
       "ports": [{"port_wwn": "10:00:00:e0:8b:00:00:03"}]},
      {"model": "KV9100", "node_wwn": "20:00:00:e0:8b:00:00:04", "driver_version": "9.1.0", "pci_id": 1,
       "ports": [{"port_wwn": "10:00:00:e0:8b:00:00:04"}]}]})";
}

void EventsTest::SetUp() {
    SimTest::SetUp();
    // Tests never hear link changes sent by other processes.
    setenv("PQD_SIM_WIRE", "", 1);
    // The list outlives the test object, so calls left by an earlier test are dropped before the
    // new world starts.
    Recorder::clear();
    start(eventWorld());
}

HBA_HANDLE EventsTest::open(uint32_t adapter) {
    char name[256];
    if (KORVAN_GetAdapterName(adapter, name) != HBA_STATUS_OK)
        return 0;
    return KORVAN_OpenAdapter(name);
}

HBA_STATUS EventsTest::listen(HBA_HANDLE handle, int tag, HBA_CALLBACKHANDLE *out, const char *portWwn) {
    HBA_WWN wwn;
    WwnBytes bytes = wwnOf(portWwn);
    std::copy(bytes.begin(), bytes.end(), wwn.wwn);
    // tags is static, so the pointer stays valid even for a call that comes after the fixture
    // object is gone; tag must be 0 to 7.
    return KORVAN_RegisterPortEvents(Recorder::callback, &tags[tag], handle, wwn, out);
}

HBA_CALLBACKHANDLE EventsTest::listenOk(HBA_HANDLE handle, int tag) {
    HBA_CALLBACKHANDLE out = nullptr;
    // The ASSERT_ macros return without a value and cannot stand in a function that returns one,
    // hence EXPECT_.
    EXPECT_EQ(listen(handle, tag, &out), HBA_STATUS_OK);
    EXPECT_NE(out, nullptr);
    return out;
}

std::vector<Delivered> EventsTest::delivered() {
    EXPECT_EQ(pqdsim_events_drain(kDrainTimeoutMs), 0);
    return Recorder::taken();
}

} // namespace korvan::test

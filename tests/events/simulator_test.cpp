// The simulated adapters' side of events: registrations, the records they
// deliver, the model changes behind them, and the wire between processes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "dispatch/event_record.h"
#include "dispatch/event_wire.h"
#include "pqdsim/control.h"
#include "support/event_fixture.h"

namespace {

using namespace korvan::test;

// Tests the simulator below the library, with callbacks registered directly through
// PQD_RegisterForEvent. A control call changes the model, the simulator hands a record to the
// callback, and keep copies it into a list guarded by a lock, from which the tests take it after
// draining. The later tests send link changes over the wire instead, using a directory named by
// PQD_SIM_WIRE. The list is shared by the whole file, so it is cleared before each test.
struct Received {
    uint32_t adapter;
    std::vector<uint8_t> record;
};

std::mutex receivedLock;
std::condition_variable receivedSignal;
std::vector<Received> received;

// Copies the bytes, so the checks do not depend on the event's buffer once the callback has
// returned. The signal serves the wire test, which waits for an arrival instead of draining.
void keep(uint32_t adapter, void *event) {
    const auto *bytes = static_cast<const uint8_t *>(event);
    std::lock_guard lock(receivedLock);
    received.push_back({adapter, std::vector<uint8_t>(bytes, bytes + PQD_EVENT_RECORD_SIZE)});
    receivedSignal.notify_all();
}

// Reads a 32-bit field in host byte order. Copying avoids an unaligned read, as the bytes come
// from a plain byte vector.
uint32_t word(const std::vector<uint8_t> &record, std::size_t offset) {
    uint32_t value;
    std::memcpy(&value, record.data() + offset, sizeof value);
    return value;
}

class EventsSimulator : public EventsTest {
  protected:
    void SetUp() override {
        EventsTest::SetUp();
        std::lock_guard lock(receivedLock);
        received.clear();
    }
    // The defaults form a registration that is accepted for an existing adapter, so a test changes
    // only the argument it is about. The answer is the registration's id, and 0 means refused.
    static uint32_t registerRaw(uint32_t adapter, uint32_t kind = 1, uint32_t size = PQD_EVENT_RECORD_SIZE,
                                PQD_EventCallback callback = keep) {
        return PQD_RegisterForEvent(adapter, kind, 0, size, callback, nullptr);
    }
    // Drains before taking the lock: keep needs the same lock, so holding it while draining would
    // block the callbacks being waited for. The exchange leaves the list empty, so a second call
    // returns only newer records.
    static std::vector<Received> taken() {
        EXPECT_EQ(pqdsim_events_drain(10000), 0);
        std::lock_guard lock(receivedLock);
        return std::exchange(received, {});
    }
};

TEST_F(EventsSimulator, DeliversRecordsWithKindWwnAndIndices) {
    uint32_t id = registerRaw(0);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(pqdsim_set_link(0, 1, 0), 1);
    ASSERT_EQ(pqdsim_set_link(0, 1, 1), 1);
    auto got = taken();
    ASSERT_EQ(got.size(), 2u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].adapter, 0u);
        EXPECT_EQ(word(got[i].record, pqdsim::events::kAdapterOffset), 0u);
        EXPECT_EQ(word(got[i].record, pqdsim::events::kPortOffset), 1u);
        EXPECT_EQ(0, std::memcmp(got[i].record.data() + PQD_EVENT_WWN_OFFSET, wwnOf(kPort1Wwn).data(), 8));
    }
    EXPECT_EQ(got[0].record[PQD_EVENT_KIND_OFFSET], PQDSIM_EVENT_LINK_DOWN);
    EXPECT_EQ(got[1].record[PQD_EVENT_KIND_OFFSET], PQDSIM_EVENT_LINK_UP);
    // Only the step between the two records is checked, not the absolute numbers, so the sequence
    // may start anywhere.
    EXPECT_EQ(word(got[1].record, pqdsim::events::kSequenceOffset),
              word(got[0].record, pqdsim::events::kSequenceOffset) + 1);
}

struct RefusedRegistration {
    const char *name;
    uint32_t adapter, kind, size;
    PQD_EventCallback callback;
};

class EventsSimulatorRefuses : public EventsSimulator,
                               public ::testing::WithParamInterface<RefusedRegistration> {};

// Besides the id of 0, the count must stay at 0, so a refused call may not leave a half-made
// registration behind. The count is also asked for the unknown adapter, which has to answer 0.
TEST_P(EventsSimulatorRefuses, WithId0) {
    const auto &r = GetParam();
    EXPECT_EQ(registerRaw(r.adapter, r.kind, r.size, r.callback), 0u);
    EXPECT_EQ(pqdsim_event_registrations(r.adapter), 0u);
}

// Each row spoils one argument: adapter 3, class 2, size 160 or a null callback. The others stay
// at values an accepted registration could use, so the refusal can be put down to that one
// argument.
INSTANTIATE_TEST_SUITE_P(Cases, EventsSimulatorRefuses,
                         ::testing::Values(RefusedRegistration{"UnknownAdapter", 3, 1, 168, keep},
                                           RefusedRegistration{"OtherEventClass", 0, 2, 168, keep},
                                           RefusedRegistration{"RecordTooSmall", 0, 1, 160, keep},
                                           RefusedRegistration{"NoCallback", 0, 1, 168, nullptr}),
                         [](const auto &info) { return info.param.name; });

// SetUp has already started the library, so it is closed first. The same call succeeds in the
// other tests while the environment is open.
TEST_F(EventsSimulator, RefusesBeforeTheEnvironmentIsOpen) {
    KORVAN_FreeLibrary();
    EXPECT_EQ(registerRaw(0), 0u);
}

// Both registrations share adapter and callback and differ only in their id. The count goes 2,
// still 2 after the call with the wrong adapter, then 1, and the link change yields one record
// instead of two.
TEST_F(EventsSimulator, UnregisterEndsDeliveryOfThatRegistrationOnly) {
    uint32_t first = registerRaw(0), second = registerRaw(0);
    ASSERT_NE(first, second);
    PQD_unRegisterForEvent(1, first); // not this adapter's: nothing happens
    EXPECT_EQ(pqdsim_event_registrations(0), 2u);
    PQD_unRegisterForEvent(0, first);
    EXPECT_EQ(pqdsim_event_registrations(0), 1u);
    ASSERT_EQ(pqdsim_set_link(0, 0, 0), 1);
    EXPECT_EQ(taken().size(), 1u);
}

// The change itself still answers 1: the model moves whether or not someone listens on that
// adapter.
TEST_F(EventsSimulator, EventsOfOtherAdaptersAndWithoutListenersGoNowhere) {
    registerRaw(0);
    ASSERT_EQ(pqdsim_set_link(2, 0, 0), 1);
    EXPECT_TRUE(taken().empty());
}

// Registrations on two adapters show that closing clears more than the first one's. The link can
// still be changed afterwards, so the model does not depend on the environment being open.
TEST_F(EventsSimulator, ClosingTheEnvironmentEndsEveryRegistration) {
    registerRaw(0);
    registerRaw(2);
    FreeDiagEnv();
    EXPECT_EQ(pqdsim_event_registrations(0), 0u);
    EXPECT_EQ(pqdsim_event_registrations(2), 0u);
    ASSERT_EQ(pqdsim_set_link(0, 0, 0), 1);
    EXPECT_TRUE(taken().empty());
}

uint32_t selfId = 0;
// Removes the registration before keeping the record, so the one record found later shows that the
// call ran on to its end after its own removal. selfId has to be set before an event is raised.
void unregisterSelf(uint32_t adapter, void *event) {
    PQD_unRegisterForEvent(adapter, selfId);
    keep(adapter, event);
}

// Nothing drains between the two changes, so the second event may be raised before the first
// callback has run. It must be withheld all the same, leaving one record.
TEST_F(EventsSimulator, ACallbackMayUnregisterItself) {
    selfId = registerRaw(0, 1, PQD_EVENT_RECORD_SIZE, unregisterSelf);
    ASSERT_EQ(pqdsim_set_link(0, 0, 0), 1);
    ASSERT_EQ(pqdsim_set_link(0, 0, 1), 1);
    EXPECT_EQ(taken().size(), 1u);
    EXPECT_EQ(pqdsim_event_registrations(0), 0u);
}

// Port attributes are a snapshot: after a model change they answer stale data until
// RefreshInformation is called. One refresh is enough for several changes, as the new target and
// the new fabric show.
TEST_F(EventsSimulator, ModelChangesAreVisibleInThePortAttributes) {
    HBA_PORTATTRIBUTES port{};
    ASSERT_EQ(pqdsim_set_link(0, 1, 0), 1);
    EXPECT_EQ(GetAdapterPortAttributes(0, 1, &port), HBA_STATUS_ERROR_STALE_DATA) << "until refreshed";
    ASSERT_EQ(RefreshInformation(0), HBA_STATUS_OK);
    ASSERT_EQ(GetAdapterPortAttributes(0, 1, &port), HBA_STATUS_OK);
    EXPECT_EQ(port.PortState, HBA_PORTSTATE_LINKDOWN);
    ASSERT_EQ(pqdsim_add_target(0, 1, "50:00:00:00:00:00:00:01", "50:00:00:00:00:00:00:00", 0x010500), 1);
    ASSERT_EQ(pqdsim_change_fabric(0, 1, "10:00:00:05:1e:00:00:09"), 1);
    ASSERT_EQ(RefreshInformation(0), HBA_STATUS_OK);
    ASSERT_EQ(GetAdapterPortAttributes(0, 1, &port), HBA_STATUS_OK);
    EXPECT_EQ(port.NumberofDiscoveredPorts, 1u);
    EXPECT_EQ(0, std::memcmp(port.FabricName.wwn, wwnOf("10:00:00:05:1e:00:00:09").data(), 8));
}

// The state path contains a space on purpose: it must come back whole, not cut at the first blank.
TEST(EventsWireMessages, RoundTripAndRefuseAnythingElse) {
    pqdsim::events::WireEvent sent{{3, 1, PQDSIM_EVENT_NEW_TARGET, {0x10, 0, 0, 0xe0, 0x8b, 0, 0, 0x02}, 0x010200},
                                   "/tmp/a state/world-1/state"};
    auto back = pqdsim::events::decodeEvent(pqdsim::events::encodeEvent(sent));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->event.adapter, 3u);
    EXPECT_EQ(back->event.port, 1u);
    EXPECT_EQ(back->event.kind, PQDSIM_EVENT_NEW_TARGET);
    EXPECT_EQ(back->event.portWwn, sent.event.portWwn);
    EXPECT_EQ(back->event.portFcId, 0x010200u);
    EXPECT_EQ(back->state, sent.state);
    // The entries break one rule at a time: nothing at all, the leading word alone, a missing
    // state path, a negative adapter, a kind of 256 that does not fit its byte, a short WWN, and
    // another leading word. The last adapter, 4294967296, is 2 to the power of 32 and would turn
    // into adapter 0 if it were cut to 32 bits.
    for (const char *bad : {"", "pqdsim-event", "pqdsim-event 1 0 2 10:00:00:e0:8b:00:00:02 66048",
                            "pqdsim-event -1 0 2 10:00:00:e0:8b:00:00:02 66048 /s",
                            "pqdsim-event 1 0 256 10:00:00:e0:8b:00:00:02 66048 /s",
                            "pqdsim-event 1 0 2 10:00 66048 /s", "other 1 0 2 10:00:00:e0:8b:00:00:02 66048 /s",
                            "pqdsim-event 4294967296 0 2 10:00:00:e0:8b:00:00:02 66048 /s"})
        EXPECT_FALSE(pqdsim::events::decodeEvent(bad)) << bad;
}

// The wire in a private directory of this test.
class EventsWire : public EventsSimulator {
  protected:
    void SetUp() override {
        EventsSimulator::SetUp();
        char pattern[] = "/tmp/pqdsim-wire-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Set before the test body registers anything, so the registrations made there already
        // find this directory.
        setenv("PQD_SIM_WIRE", dir_.c_str(), 1);
    }
    // The base class shuts down first, while the wire directory still exists; only then is the
    // wire switched off and the directory deleted.
    void TearDown() override {
        EventsSimulator::TearDown();
        setenv("PQD_SIM_WIRE", "", 1);
        std::filesystem::remove_all(dir_);
    }
    std::string dir_;
};

TEST_F(EventsWire, ALinkChangeSentReachesTheListeningAdapters) {
    ASSERT_NE(registerRaw(0), 0u);
    char error[256] = "";
    ASSERT_EQ(pqdsim_publish_link(0, 1, 0, error, sizeof error), 1) << error;
    std::unique_lock lock(receivedLock);
    // The condition is tested under the lock, so a record that arrived before the wait began is
    // not missed. The limit of ten seconds turns a lost event into a failure instead of a hang.
    ASSERT_TRUE(receivedSignal.wait_for(lock, std::chrono::seconds(10), [] { return !received.empty(); }));
    EXPECT_EQ(received[0].record[PQD_EVENT_KIND_OFFSET], PQDSIM_EVENT_LINK_DOWN);
    EXPECT_EQ(0, std::memcmp(received[0].record.data() + PQD_EVENT_WWN_OFFSET, wwnOf(kPort1Wwn).data(), 8));
}

// Reaching nobody is a valid outcome and answers 0, while a port that does not exist answers -1
// and is named in the error text.
TEST_F(EventsWire, NobodyListeningReachesNoOne) {
    char error[256] = "";
    EXPECT_EQ(pqdsim_publish_link(0, 1, 0, error, sizeof error), 0) << error;
    EXPECT_EQ(pqdsim_publish_link(0, 5, 0, error, sizeof error), -1);
    EXPECT_NE(std::string(error).find("port 5"), std::string::npos) << error;
}

// Without a usable wire the link changes all the same, and the event
// reaches this process alone.
TEST_F(EventsWire, ADirectoryOthersCanWriteIsRefused) {
    // mkdtemp creates the directory for its owner alone, so the mode has to be widened to provoke
    // the refusal.
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    ASSERT_NE(registerRaw(0), 0u);
    char error[256] = "";
    // The 1 counts the listener in this process. The error text is filled in although the call did
    // not fail, so a caller has to look at both.
    EXPECT_EQ(pqdsim_publish_link(0, 1, 0, error, sizeof error), 1);
    EXPECT_NE(std::string(error).find(dir_), std::string::npos) << error;
    EXPECT_EQ(taken().size(), 1u);
}

// With no listener registered the answer is 0, and the error text says why nothing was sent. The
// refreshed port attributes then show that the link went down in the model regardless.
TEST_F(EventsWire, TurnedOffByAnEmptyName) {
    setenv("PQD_SIM_WIRE", "", 1);
    char error[256] = "";
    EXPECT_EQ(pqdsim_publish_link(0, 1, 0, error, sizeof error), 0);
    EXPECT_NE(std::string(error).find("off"), std::string::npos) << error;
    HBA_PORTATTRIBUTES port{};
    ASSERT_EQ(RefreshInformation(0), HBA_STATUS_OK);
    ASSERT_EQ(GetAdapterPortAttributes(0, 1, &port), HBA_STATUS_OK);
    EXPECT_EQ(port.PortState, HBA_PORTSTATE_LINKDOWN);
}

} // namespace

// Dispatch: event kinds to port event types, model changes to events, and
// callbacks that call back into the library.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "pqdsim/control.h"
#include "support/event_fixture.h"

namespace {

using namespace korvan::test;

// Drives port events into a running library and compares what registered callbacks receive with
// what was raised. Events come in two ways: through the simulator's control calls, after which
// delivered() collects the calls, or as hand-built records passed straight to krv_peCB, whose
// calls are read back with Recorder::taken(). Two tables cover the mapping from event kinds to
// port event types and from model changes to events. The remaining tests change the registrations
// while a delivery is running, from inside a callback or from the test's own thread. A listener
// has to be registered before its event is raised.
struct KindCase {
    uint8_t kind;
    std::optional<HBA_UINT32> type; // nothing: the event is dropped
};

class EventsKinds : public EventsTest, public ::testing::WithParamInterface<KindCase> {};

// The raise must answer 1 for dropped kinds too, so an empty list means that the event was raised
// and then filtered, not that it was never sent.
TEST_P(EventsKinds, MapToPortEventTypes) {
    listenOk(open(0), 1);
    ASSERT_EQ(pqdsim_raise_event(0, 0, GetParam().kind), 1);
    auto calls = delivered();
    if (!GetParam().type) {
        EXPECT_TRUE(calls.empty());
        return;
    }
    // Stops the test on a wrong count, because the next lines index the first call.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].type, *GetParam().type);
    EXPECT_EQ(calls[0].fabricPortId, 0u);
    EXPECT_EQ(calls[0].wwn, wwnOf(kPort0Wwn));
}

// Kinds 2 to 6 all collapse into the online type and only 1 means offline. 0 and 7 sit just
// outside the mapped range, and 255 is the largest value the kind byte can hold.
INSTANTIATE_TEST_SUITE_P(All, EventsKinds,
                         ::testing::Values(KindCase{0, std::nullopt}, KindCase{1, HBA_EVENT_PORT_OFFLINE},
                                           KindCase{2, HBA_EVENT_PORT_ONLINE}, KindCase{3, HBA_EVENT_PORT_ONLINE},
                                           KindCase{4, HBA_EVENT_PORT_ONLINE}, KindCase{5, HBA_EVENT_PORT_ONLINE},
                                           KindCase{6, HBA_EVENT_PORT_ONLINE}, KindCase{7, std::nullopt},
                                           KindCase{255, std::nullopt}));

struct ModelCase {
    const char *name;
    // Kept as a function because the table is built before the fixture has started a library; the
    // test body runs it once the listener is in place.
    std::function<int()> change; // what the model does, on adapter 0 port 1
    // 1 for a change, 0 when the model was already in that state, -1 for refused arguments.
    // LinkDownThenUp adds two answers, hence its 2.
    int changed;                 // what the control call answers
    std::vector<HBA_UINT32> types;
};

class EventsFromTheModel : public EventsTest, public ::testing::WithParamInterface<ModelCase> {};

// Answer and events are checked separately: a change that answers 0 or -1 must raise nothing by
// itself, and the order of the types counts.
TEST_P(EventsFromTheModel, RaiseTheirEvent) {
    listenOk(open(0), 1);
    EXPECT_EQ(GetParam().change(), GetParam().changed);
    std::vector<HBA_UINT32> types;
    for (const Delivered &d : delivered()) {
        EXPECT_EQ(d.wwn, wwnOf(kPort1Wwn));
        types.push_back(d.type);
    }
    EXPECT_EQ(types, GetParam().types);
}

const char *kTarget = "50:06:01:60:00:00:00:01";

INSTANTIATE_TEST_SUITE_P(
    Changes, EventsFromTheModel,
    ::testing::Values(
        ModelCase{"LinkDown", [] { return pqdsim_set_link(0, 1, 0); }, 1, {HBA_EVENT_PORT_OFFLINE}},
        ModelCase{"LinkDownThenUp", [] { return pqdsim_set_link(0, 1, 0) + pqdsim_set_link(0, 1, 1); }, 2,
                  {HBA_EVENT_PORT_OFFLINE, HBA_EVENT_PORT_ONLINE}},
        ModelCase{"LinkAlreadyUp", [] { return pqdsim_set_link(0, 1, 1); }, 0, {}},
        ModelCase{"NewTarget", [] { return pqdsim_add_target(0, 1, kTarget, kTarget, 0x010400); }, 1,
                  {HBA_EVENT_PORT_ONLINE}},
        ModelCase{"KnownTarget",
                  [] {
                      // The first add raises the one expected online event. The second finds the
                      // target known, so it answers 0 and adds no event.
                      pqdsim_add_target(0, 1, kTarget, kTarget, 0x010400);
                      return pqdsim_add_target(0, 1, kTarget, kTarget, 0x010400);
                  },
                  0, {HBA_EVENT_PORT_ONLINE}},
        ModelCase{"FabricChange", [] { return pqdsim_change_fabric(0, 1, "10:00:00:05:1e:00:00:09"); }, 1,
                  {HBA_EVENT_PORT_ONLINE}},
        ModelCase{"NoSuchPort", [] { return pqdsim_set_link(0, 2, 0); }, -1, {}},
        ModelCase{"BadWwn", [] { return pqdsim_add_target(0, 1, "50:06", kTarget, 1); }, -1, {}}),
    [](const auto &info) { return info.param.name; });

class EventsDispatch : public EventsTest {
  protected:
    // An event record as the adapter access library hands it over.
    static std::array<uint8_t, PQD_EVENT_RECORD_SIZE> record(uint8_t kind, const char *wwn) {
        // Zero-filled, so a record differs from an empty one only in its kind byte and its WWN.
        std::array<uint8_t, PQD_EVENT_RECORD_SIZE> r{};
        r[PQD_EVENT_KIND_OFFSET] = kind;
        WwnBytes bytes = wwnOf(wwn);
        std::copy(bytes.begin(), bytes.end(), r.begin() + PQD_EVENT_WWN_OFFSET);
        return r;
    }
};

// The WWN is not one of the test's port names, so it can only have come from the record. The
// result is read without draining because krv_peCB makes its calls before it returns.
TEST_F(EventsDispatch, PassesTheRecordsWwnOnUnchanged) {
    listenOk(open(0), 1);
    auto r = record(1, "01:23:45:67:89:ab:cd:ef");
    krv_peCB(0, r.data());
    EXPECT_EQ(Recorder::taken(),
              (std::vector<Delivered>{{1, wwnOf("01:23:45:67:89:ab:cd:ef"), HBA_EVENT_PORT_OFFLINE, 0}}));
}

// KORVAN_MAX_ADAPTERS is the first index past the range, and 1 is an adapter other than the
// listener's. The same record with index 0 would be a valid offline event.
TEST_F(EventsDispatch, IgnoresNoRecordAndAdaptersOutsideTheTables) {
    listenOk(open(0), 1);
    auto r = record(1, kPort0Wwn);
    krv_peCB(0, nullptr);
    krv_peCB(KORVAN_MAX_ADAPTERS, r.data());
    krv_peCB(1, r.data());
    EXPECT_TRUE(Recorder::taken().empty());
}

// Callbacks may register and remove from the delivery thread.
struct Reentrant {
    static inline HBA_CALLBACKHANDLE self = nullptr;
    static inline HBA_STATUS removed = HBA_STATUS_ERROR;
    static inline HBA_STATUS added = HBA_STATUS_ERROR;
    static inline HBA_HANDLE handle = 0;
    static inline HBA_CALLBACKHANDLE other = nullptr;
    static void removeSelf(void *, HBA_WWN, HBA_UINT32, HBA_UINT32) { removed = KORVAN_RemoveCallback(self); }
    static void removeOther(void *, HBA_WWN, HBA_UINT32, HBA_UINT32) { removed = KORVAN_RemoveCallback(other); }
    // Registers for the WWN of the event being delivered. The tag is static because its address is
    // handed back on later deliveries, long after this call has returned.
    static void addAnother(void *, HBA_WWN wwn, HBA_UINT32, HBA_UINT32) {
        HBA_CALLBACKHANDLE out;
        static int tag = 7;
        added = KORVAN_RegisterPortEvents(Recorder::callback, &tag, handle, wwn, &out);
    }
};

// In the first event removeSelf drops its own record, then addAnother appends a recorder that the
// same walk still reaches: one call, tag 7.
TEST_F(EventsDispatch, CallbacksMayRemoveThemselvesAndRegisterOthers) {
    Reentrant::handle = open(0);
    HBA_WWN wwn{};
    ASSERT_EQ(KORVAN_RegisterPortEvents(Reentrant::removeSelf, nullptr, Reentrant::handle, wwn, &Reentrant::self),
              HBA_STATUS_OK);
    HBA_CALLBACKHANDLE adder;
    ASSERT_EQ(KORVAN_RegisterPortEvents(Reentrant::addAnother, nullptr, Reentrant::handle, wwn, &adder),
              HBA_STATUS_OK);
    ASSERT_EQ(pqdsim_set_link(0, 0, 0), 1);
    // The walk follows the list as it grows: the new record is reached too.
    auto calls = delivered();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].tag, 7);
    EXPECT_EQ(Reentrant::removed, HBA_STATUS_OK);
    EXPECT_EQ(Reentrant::added, HBA_STATUS_OK);
    // Without this the next event would register a further recorder, and the count below would no
    // longer be 1.
    ASSERT_EQ(KORVAN_RemoveCallback(adder), HBA_STATUS_OK);
    ASSERT_EQ(pqdsim_set_link(0, 0, 1), 1);
    calls = delivered();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].tag, 7);
}

// The remover is registered first so that the walk meets it before its victim. The victim's handle
// must be stored before the link changes, since the callback reads it from there.
TEST_F(EventsDispatch, ACallbackRemovingTheNextOneEndsItsCallsAtOnce) {
    HBA_HANDLE handle = open(0);
    HBA_WWN wwn{};
    HBA_CALLBACKHANDLE remover;
    ASSERT_EQ(KORVAN_RegisterPortEvents(Reentrant::removeOther, nullptr, handle, wwn, &remover), HBA_STATUS_OK);
    Reentrant::other = listenOk(handle, 3);
    ASSERT_EQ(pqdsim_set_link(0, 0, 0), 1);
    EXPECT_TRUE(delivered().empty());
    EXPECT_EQ(Reentrant::removed, HBA_STATUS_OK);
}

// A callback under way when another thread removes it.
struct Lingering {
    static inline std::atomic<bool> entered{false};
    static inline std::atomic<bool> finished{false};
    static void callback(void *, HBA_WWN, HBA_UINT32, HBA_UINT32) {
        // Only the first call lingers; a later one returns at once and leaves the flags alone.
        if (entered.exchange(true))
            return;
        for (int i = 0; i < 1000; ++i)
            std::this_thread::yield();
        // Set as the last step, so a true value proves that the whole call has run.
        finished = true;
    }
};

TEST_F(EventsDispatch, RemovalReturnsOnlyOnceTheCallUnderWayHasEnded) {
    HBA_HANDLE handle = open(0);
    HBA_WWN wwn{};
    HBA_CALLBACKHANDLE out;
    ASSERT_EQ(KORVAN_RegisterPortEvents(Lingering::callback, nullptr, handle, wwn, &out), HBA_STATUS_OK);
    ASSERT_EQ(pqdsim_set_link(0, 0, 0), 1);
    // Waits until the callback has been entered; a removal made earlier could succeed without any
    // call to wait for.
    while (!Lingering::entered)
        std::this_thread::yield();
    EXPECT_EQ(KORVAN_RemoveCallback(out), HBA_STATUS_OK);
    EXPECT_TRUE(Lingering::finished);
}

} // namespace

// Shutdown of port events: registrations cancelled before anything is
// freed, nothing delivered afterwards, and a later load that delivers again.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pqdsim/control.h"
#include "support/event_fixture.h"

namespace {

using namespace korvan::test;

class EventsShutdown : public EventsTest {
  protected:
    // Returns the index of the first matching call, or calls.size() when there is none. A missing
    // cancellation therefore gets a position that cannot be less than that of FreeDiagEnv, and the
    // ASSERT_LT below fails.
    static std::size_t positionOf(const std::vector<Recorded> &calls, std::string_view operation,
                                  uint32_t adapter) {
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (calls[i].operation == operation && calls[i].adapter == adapter)
                return i;
        return calls.size();
    }
};

TEST_F(EventsShutdown, CancelsEveryRegistrationBeforeClosingAndEmptiesTheTables) {
    listenOk(open(0), 1);
    listenOk(open(0), 2);
    listenOk(open(2), 3);
    // The ids are copied now because shutdown sets the table entries to 0, and the cancellations
    // are checked against them afterwards.
    uint32_t id0 = pe_PQDEventID[0], id2 = pe_PQDEventID[2];
    // Clearing the journal leaves only the calls made by shutdown, so the positions compared below
    // all belong to it.
    pqdsim_journal_clear();
    KORVAN_FreeLibrary();
    auto calls = journal();
    std::size_t freed = positionOf(calls, "FreeDiagEnv", 0);
    for (auto [adapter, id] : {std::pair{0u, id0}, std::pair{2u, id2}}) {
        std::size_t at = positionOf(calls, "PQD_unRegisterForEvent", adapter);
        ASSERT_LT(at, freed) << "adapter " << adapter;
        EXPECT_EQ(calls[at].args, std::vector<uint64_t>{id});
    }
    // Three callbacks on two adapters give two cancellations, since the callbacks of one adapter
    // share its registration.
    EXPECT_EQ(journalOf("PQD_unRegisterForEvent").size(), 2u);
    for (uint32_t i = 0; i < KORVAN_MAX_ADAPTERS; ++i) {
        EXPECT_EQ(pe_PQDEventID[i], 0u);
        EXPECT_EQ(pe_list[i], nullptr);
        EXPECT_EQ(pe_listend[i], nullptr);
    }
    // The stop flag stays set after shutdown has returned, and the next load clears it.
    EXPECT_EQ(pe_stop, 1);
    EXPECT_EQ(pqdsim_event_registrations(0), 0u);
}

TEST_F(EventsShutdown, StopEndsTheWalk) {
    listenOk(open(0), 1);
    std::array<uint8_t, PQD_EVENT_RECORD_SIZE> record{};
    record[PQD_EVENT_KIND_OFFSET] = 1;
    // The flag is set by hand while the list still holds an active record, so the flag alone must
    // keep the callback from running.
    pe_stop = 1;
    krv_peCB(0, record.data());
    // The flag is cleared again so that the rest of the run sees the state of a loaded library.
    pe_stop = 0;
    EXPECT_TRUE(Recorder::taken().empty());
}

TEST_F(EventsShutdown, LeavesNothingToRemoveOrToDeliverTo) {
    HBA_HANDLE handle = open(0);
    HBA_CALLBACKHANDLE callback = listenOk(handle, 1);
    KORVAN_FreeLibrary();
    // The handle has outlived its record here, so the answer must be an error, as for a handle
    // that was never registered.
    EXPECT_EQ(KORVAN_RemoveCallback(callback), HBA_STATUS_ERROR);
    std::array<uint8_t, PQD_EVENT_RECORD_SIZE> record{};
    record[PQD_EVENT_KIND_OFFSET] = 1;
    // This stands for a late event that arrives after shutdown. It finds the stop flag set and the
    // list empty.
    krv_peCB(0, record.data());
    EXPECT_TRUE(Recorder::taken().empty());
}

TEST_F(EventsShutdown, RefusesRegistrationsUntilTheNextLoad) {
    HBA_HANDLE handle = open(0);
    KORVAN_FreeLibrary();
    pqdsim_journal_clear();
    HBA_CALLBACKHANDLE out = nullptr;
    EXPECT_EQ(listen(handle, 1, &out), HBA_STATUS_ERROR);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(journalOf("PQD_RegisterForEvent").empty());
}

TEST_F(EventsShutdown, TheNextLoadDeliversAgain) {
    listenOk(open(0), 1);
    KORVAN_FreeLibrary();
    // Loading again clears the stop flag but restores no callbacks. Adapter and listener are
    // opened and registered anew, and the old tag 1 stays silent.
    KORVAN_InitLibrary();
    EXPECT_EQ(pe_stop, 0);
    listenOk(open(0), 2);
    ASSERT_EQ(pqdsim_set_link(0, 0, 0), 1);
    auto calls = delivered();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].tag, 2);
}

// A callback still running when shutdown begins finishes before shutdown
// returns: it yields while shutdown proceeds, and says when it is done.
struct Slow {
    // Both flags are atomic because the delivery thread writes them and the test thread reads
    // them.
    static inline std::atomic<bool> entered{false};
    static inline std::atomic<bool> finished{false};
    static void callback(void *, HBA_WWN, HBA_UINT32, HBA_UINT32) {
        entered = true;
        // The callback holds on until shutdown has set the stop flag, so it is certainly still
        // running while shutdown proceeds. pe_stop is a plain integer, hence the atomic_ref.
        while (std::atomic_ref<int32_t>(pe_stop).load() == 0)
            std::this_thread::yield();
        // The extra yields give a shutdown that does not wait time to return first, and then
        // finished would still be false at the check.
        for (int i = 0; i < 1000; ++i)
            std::this_thread::yield();
        finished = true;
    }
};

TEST_F(EventsShutdown, WaitsForTheRunningCallback) {
    HBA_HANDLE handle = open(0);
    HBA_CALLBACKHANDLE out;
    HBA_WWN wwn{};
    ASSERT_EQ(KORVAN_RegisterPortEvents(Slow::callback, nullptr, handle, wwn, &out), HBA_STATUS_OK);
    ASSERT_EQ(pqdsim_set_link(0, 0, 0), 1);
    // Shutdown may begin only once the callback has been entered. Started earlier, it could stop
    // the walk before the callback ran, and finished would stay false.
    while (!Slow::entered)
        std::this_thread::yield();
    KORVAN_FreeLibrary();
    EXPECT_TRUE(Slow::finished);
}

// A callback that shuts the library down (from the delivery thread) ends
// the walk: the records it had freed are never touched again.
struct Closer {
    static void callback(void *, HBA_WWN, HBA_UINT32, HBA_UINT32) { KORVAN_FreeLibrary(); }
};

TEST_F(EventsShutdown, FromInsideACallbackEndsTheWalk) {
    HBA_HANDLE handle = open(0);
    HBA_CALLBACKHANDLE out;
    HBA_WWN wwn{};
    ASSERT_EQ(KORVAN_RegisterPortEvents(Closer::callback, nullptr, handle, wwn, &out), HBA_STATUS_OK);
    // This listener comes after Closer in the list, so it would be the next one called if the walk
    // went on after the shutdown.
    listenOk(handle, 1);
    ASSERT_EQ(pqdsim_set_link(0, 0, 0), 1);
    EXPECT_TRUE(delivered().empty());
    EXPECT_EQ(pe_list[0], nullptr);
}

} // namespace

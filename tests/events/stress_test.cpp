// Registrations, removals and events racing on several threads, and a
// shutdown while all of them still run. Meant for the thread and address
// sanitizers: the checks at the end only show the tables were left clean.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "pqdsim/control.h"
#include "support/event_fixture.h"

namespace {

using namespace korvan::test;

constexpr int kRegistrars = 4;
constexpr int kRaisers = 2;
constexpr int kRounds = 150;

std::atomic<long> callbackCalls{0};

void count(void *, HBA_WWN, HBA_UINT32, HBA_UINT32) { callbackCalls.fetch_add(1, std::memory_order_relaxed); }

class EventsStress : public EventsTest {
  protected:
    // Registers and removes on adapters 0 and 2 until `rounds` are done or
    // shutdown refuses it.
    static void registrar(HBA_HANDLE a, HBA_HANDLE b, int rounds) {
        HBA_WWN wwn{};
        for (int i = 0; i < rounds; ++i) {
            HBA_CALLBACKHANDLE out = nullptr;
            if (KORVAN_RegisterPortEvents(count, nullptr, i % 2 ? a : b, wwn, &out) != HBA_STATUS_OK)
                return;
            if (i % 3 == 0)
                (void)KORVAN_RemoveCallback(out);
        }
    }

    static void raiser(const std::atomic<bool> &stop, int rounds) {
        for (int i = 0; (rounds < 0 || i < rounds) && !stop; ++i) {
            pqdsim_set_link(i % 2 ? 0 : 2, 0, i % 4 < 2);
            pqdsim_raise_event(0, 1, static_cast<uint8_t>(i % 8));
        }
    }

    void expectCleanTables() {
        for (uint32_t i = 0; i < KORVAN_MAX_ADAPTERS; ++i) {
            EXPECT_EQ(pe_list[i], nullptr);
            EXPECT_EQ(pe_PQDEventID[i], 0u);
        }
        EXPECT_EQ(pqdsim_event_registrations(0), 0u);
        EXPECT_EQ(pqdsim_event_registrations(2), 0u);
    }
};

TEST_F(EventsStress, RacingRegistrationsRemovalsAndEvents) {
    HBA_HANDLE a = open(0), b = open(2);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kRaisers; ++i)
        threads.emplace_back(raiser, std::cref(stop), kRounds);
    for (int i = 0; i < kRegistrars; ++i)
        threads.emplace_back(registrar, a, b, kRounds);
    for (auto &t : threads)
        t.join();
    ASSERT_EQ(pqdsim_events_drain(10000), 0);
    EXPECT_EQ(pqdsim_event_registrations(0), 1u); // one per adapter, whatever the callbacks
    EXPECT_EQ(pqdsim_event_registrations(2), 1u);

    // Shutdown while events keep flowing.
    std::thread flowing(raiser, std::cref(stop), -1);
    KORVAN_FreeLibrary();
    long after = callbackCalls.load();
    stop = true;
    flowing.join();
    ASSERT_EQ(pqdsim_events_drain(10000), 0);
    EXPECT_EQ(callbackCalls.load(), after);
    expectCleanTables();
}

TEST_F(EventsStress, ShutdownWhileRegistrarsAndEventsRace) {
    HBA_HANDLE a = open(0), b = open(2);
    listenOk(a, 1);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kRaisers; ++i)
        threads.emplace_back(raiser, std::cref(stop), -1);
    for (int i = 0; i < kRegistrars; ++i)
        threads.emplace_back(registrar, a, b, kRounds);
    KORVAN_FreeLibrary();
    for (int i = kRaisers; i < kRaisers + kRegistrars; ++i)
        threads[i].join();
    stop = true;
    for (int i = 0; i < kRaisers; ++i)
        threads[i].join();
    expectCleanTables();
}

} // namespace

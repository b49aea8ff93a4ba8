// Registering and removing port event callbacks.
#include <gtest/gtest.h>

#include "pqdsim/control.h"
#include "support/event_fixture.h"

namespace {

using namespace korvan::test;

class EventsRegistration : public EventsTest {};

TEST_F(EventsRegistration, TwoCallbacksShareOneRegistrationAndAreCalledInOrder) {
    HBA_HANDLE handle = open(0);
    listenOk(handle, 1);
    listenOk(handle, 2);
    auto registered = journalOf("PQD_RegisterForEvent");
    // Two callbacks were added, yet the adapter access library was asked once. The first callback
    // on an adapter makes the registration and later ones join its list.
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0].adapter, 0u);
    EXPECT_EQ(registered[0].args,
              (std::vector<uint64_t>{1, 0, PQD_EVENT_RECORD_SIZE, reinterpret_cast<uintptr_t>(krv_peCB), 0}));
    // The id returned by the call is kept per adapter. Shutdown needs it to cancel the
    // registration, and 0 stands for none.
    EXPECT_EQ(pe_PQDEventID[0], registered[0].result);
    EXPECT_NE(pe_PQDEventID[0], 0u);

    ASSERT_EQ(pqdsim_set_link(0, 0, 0), 1);
    WwnBytes port0 = wwnOf(kPort0Wwn);
    // Comparing whole vectors checks the order and the number of calls as well as their contents.
    EXPECT_EQ(delivered(), (std::vector<Delivered>{{1, port0, HBA_EVENT_PORT_OFFLINE, 0},
                                                   {2, port0, HBA_EVENT_PORT_OFFLINE, 0}}));
}

TEST_F(EventsRegistration, ListsLinkRecordsInRegistrationOrder) {
    HBA_HANDLE handle = open(0);
    // A callback handle is the address of its list record, which is why the test can cast it and
    // look at the links.
    auto *first = static_cast<krv_CallbackRecord *>(listenOk(handle, 1));
    auto *second = static_cast<krv_CallbackRecord *>(listenOk(handle, 2));
    EXPECT_EQ(pe_list[0], first);
    EXPECT_EQ(first->next, second);
    // pe_listend points at the last record, so a new one can be appended without walking the list,
    // and registration order becomes call order.
    EXPECT_EQ(pe_listend[0], second);
    EXPECT_EQ(second->next, nullptr);
    EXPECT_EQ(first->active, 1);
    EXPECT_EQ(first->userData, &tags[1]);
    EXPECT_EQ(first->callback, Recorder::callback);
}

// The WWN given at registration does not filter. Tag 1 registers with port 0's WWN and still hears
// the change on port 1, and the WWN it receives is that of the port that changed.
TEST_F(EventsRegistration, EveryCallbackOfTheAdapterHearsEveryPort) {
    HBA_HANDLE handle = open(0);
    HBA_CALLBACKHANDLE ignored;
    ASSERT_EQ(listen(handle, 1, &ignored, kPort0Wwn), HBA_STATUS_OK);
    ASSERT_EQ(listen(handle, 2, &ignored, kPort1Wwn), HBA_STATUS_OK);
    ASSERT_EQ(pqdsim_set_link(0, 1, 0), 1);
    WwnBytes port1 = wwnOf(kPort1Wwn);
    EXPECT_EQ(delivered(), (std::vector<Delivered>{{1, port1, HBA_EVENT_PORT_OFFLINE, 0},
                                                   {2, port1, HBA_EVENT_PORT_OFFLINE, 0}}));
}

TEST_F(EventsRegistration, AdaptersHaveListsOfTheirOwn) {
    listenOk(open(0), 1);
    listenOk(open(2), 2);
    // The single registration is per adapter, so listeners on adapters 0 and 2 make two calls.
    EXPECT_EQ(journalOf("PQD_RegisterForEvent").size(), 2u);
    ASSERT_EQ(pqdsim_set_link(2, 0, 0), 1);
    auto calls = delivered();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].tag, 2);
}

TEST_F(EventsRegistration, RemovalDeactivatesAndMayBeRepeated) {
    HBA_HANDLE handle = open(0);
    HBA_CALLBACKHANDLE first = listenOk(handle, 1);
    listenOk(handle, 2);
    EXPECT_EQ(KORVAN_RemoveCallback(first), HBA_STATUS_OK);
    // The second removal succeeds as well, because the record is still in the list and only its
    // active flag has been cleared.
    EXPECT_EQ(KORVAN_RemoveCallback(first), HBA_STATUS_OK);
    EXPECT_EQ(static_cast<krv_CallbackRecord *>(first)->active, 0);
    EXPECT_EQ(pe_list[0], first); // stays linked until shutdown
    ASSERT_EQ(pqdsim_set_link(0, 0, 0), 1);
    // The walk passes over the inactive head record and still reaches the second one, so only tag
    // 2 is recorded.
    auto calls = delivered();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].tag, 2);
}

TEST_F(EventsRegistration, UnknownHandlesAreNotFound) {
    listenOk(open(0), 1);
    // The address is valid but belongs to no list, so removal has to fail by not finding it.
    int never = 0;
    EXPECT_EQ(KORVAN_RemoveCallback(&never), HBA_STATUS_ERROR);
    EXPECT_EQ(KORVAN_RemoveCallback(nullptr), HBA_STATUS_ERROR);
}

// Each row describes one refused registration. The flags replace an argument with null, and the
// last row passes good arguments for an adapter that cannot deliver events.
struct Refusal {
    const char *name;
    uint32_t adapter;     // opened through its name
    bool nullCallback;
    bool nullHandleSlot;
    HBA_STATUS expected;
};

class EventsRefusal : public EventsTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(EventsRefusal, ChangesNothingAndAsksNothing) {
    const Refusal &r = GetParam();
    HBA_HANDLE handle = open(r.adapter);
    // It starts as null so that the check below can tell whether a refused call wrote a handle
    // into it.
    HBA_CALLBACKHANDLE out = nullptr;
    HBA_WWN wwn{};
    krv_PortEventFunc callback = r.nullCallback ? nullptr : Recorder::callback;
    EXPECT_EQ(KORVAN_RegisterPortEvents(callback, &tags[0], handle, wwn, r.nullHandleSlot ? nullptr : &out),
              r.expected);
    EXPECT_EQ(out, nullptr);
    // A refusal must leave no half-made state: no list record, no id and no call to the adapter
    // access library. Otherwise a later registration could take the adapter as already registered.
    EXPECT_EQ(pe_list[r.adapter], nullptr);
    EXPECT_EQ(pe_listend[r.adapter], nullptr);
    EXPECT_EQ(pe_PQDEventID[r.adapter], 0u);
    EXPECT_TRUE(journalOf("PQD_RegisterForEvent").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, EventsRefusal,
                         ::testing::Values(Refusal{"NullCallback", 0, true, false, HBA_STATUS_ERROR},
                                           Refusal{"NullHandleSlot", 0, false, true, HBA_STATUS_ERROR},
                                           Refusal{"Driver7", 1, false, false, HBA_STATUS_ERROR_NOT_SUPPORTED}),
                         [](const auto &info) { return info.param.name; });

TEST_F(EventsRegistration, BadHandleIsAnIllegalIndex) {
    HBA_CALLBACKHANDLE out = nullptr;
    HBA_WWN wwn{};
    // The handle 0x101 was not obtained from open(). It is refused with its own status, distinct
    // from the plain error given for null arguments.
    EXPECT_EQ(KORVAN_RegisterPortEvents(Recorder::callback, nullptr, 0x101, wwn, &out),
              HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(journalOf("PQD_RegisterForEvent").empty());
}

TEST_F(EventsRegistration, RefusedByTheAdapterAccessLibraryThenTriedAgain) {
    HBA_HANDLE handle = open(0);
    // The next registration with the adapter access library is made to fail, which answers with id
    // 0.
    pqdsim_fail_call("PQD_RegisterForEvent", 1, 0);
    HBA_CALLBACKHANDLE out = nullptr;
    EXPECT_EQ(listen(handle, 1, &out), HBA_STATUS_ERROR);
    EXPECT_EQ(out, nullptr);
    // The list stays empty after the failure. That matters for the retry, because a record left
    // behind would make the adapter look registered and no new call would be made.
    EXPECT_EQ(pe_list[0], nullptr);
    EXPECT_EQ(pe_PQDEventID[0], 0u);
    listenOk(handle, 1);
    // The journal counts the refused call too, so one failure and one success give 2.
    EXPECT_EQ(journalOf("PQD_RegisterForEvent").size(), 2u);
    EXPECT_NE(pe_PQDEventID[0], 0u);
}

TEST_F(EventsRegistration, ByIndexOutsideTheTablesIsRefused) {
    HBA_CALLBACKHANDLE out = nullptr;
    HBA_WWN wwn{};
    // The inner function takes an adapter index instead of a handle, so it has to check the bound
    // itself. KORVAN_MAX_ADAPTERS is the smallest index out of range.
    EXPECT_EQ(krv_RegisterPortEvents(KORVAN_MAX_ADAPTERS, wwn, Recorder::callback, nullptr, &out),
              HBA_STATUS_ERROR);
    EXPECT_TRUE(journalOf("PQD_RegisterForEvent").empty());
}

TEST_F(EventsRegistration, TheVersion2TableNamesBothEntryPoints) {
    HBA_ENTRYPOINTSV2 table{};
    // Callers that load the library through the version 2 table reach events by these two
    // pointers, so both must name the public functions.
    HBA_RegisterLibraryV2(&table);
    EXPECT_EQ(table.RegisterForAdapterPortEventsHandler, KORVAN_RegisterPortEvents);
    EXPECT_EQ(table.RemoveCallbackHandler, KORVAN_RemoveCallback);
}

} // namespace

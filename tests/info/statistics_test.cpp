/*
 * Checks the port counters, the refresh and the event queue of a simulated adapter through the
 * KORVAN calls. Tests open the adapter, change the simulator with traffic, link changes, posted
 * events or armed failures, and read the result back. Counter reads that fail fall back to the
 * snapshot taken at the start, or to -1 where it holds nothing. Event reads take entries off a
 * queue, so their order within a test matters. The journal, cleared by open(), shows which calls
 * got past the checks to the library.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "hba/counters.h"
#include "korvan/info.h"
#include "support/sim_fixture.h"

namespace {

using korvan::test::journalOf;
using korvan::test::SimTest;

// One adapter of three ports; port 0 starts with counters.
std::string countersWorld() {
    return R"({"adapters": [{"model": "KV8200", "node_wwn": "20:00:00:e0:8b:00:00:01",
      "driver_version": "8.0.16", "pci_id": 1,
      "ports": [
        {"port_wwn": "10:00:00:e0:8b:00:00:01", "port_fc_id": "0x010200",
         "statistics": {"tx_frames": 100, "rx_words": 7, "link_failure_count": 2}},
        {"port_wwn": "10:00:00:e0:8b:00:00:02", "port_fc_id": "0x010300"},
        {"port_wwn": "10:00:00:e0:8b:00:00:03", "port_fc_id": "0x010400"}]}]})";
}

// Every counter but the running seconds.
std::array<HBA_INT64, 14> counters(const HBA_PORTSTATISTICS &s) {
    // The size must cover the entries of kCounterFields other than SecondsSinceLastReset, because
    // nothing checks the index. The seconds are left out since they can move between two reads.
    std::array<HBA_INT64, 14> out{};
    std::size_t i = 0;
    for (const auto &field : pqdsim::kCounterFields)
        if (field.record != &HBA_PORTSTATISTICS::SecondsSinceLastReset)
            out[i++] = s.*field.record;
    return out;
}

class Statistics : public SimTest {
  protected:
    void open(const std::string &json = countersWorld()) {
        start(json);
        handle = KORVAN_OpenAdapter(const_cast<char *>("Korvan-KV8200-1"));
        ASSERT_NE(handle, 0u);
        pqdsim_journal_clear();
    }
    HBA_PORTSTATISTICS get(uint32_t port, HBA_STATUS expected = HBA_STATUS_OK) {
        HBA_PORTSTATISTICS s{};
        EXPECT_EQ(KORVAN_GetPortStatistics(handle, port, &s), expected);
        return s;
    }
    HBA_HANDLE handle = 0;
};

TEST_F(Statistics, CountersComeFromThePort) {
    open();
    HBA_PORTSTATISTICS s = get(0);
    // The name-server queries of the start add to the traffic.
    EXPECT_GT(s.TxFrames, 100);
    EXPECT_GT(s.RxWords, 7);
    EXPECT_EQ(s.LinkFailureCount, 2);
    EXPECT_EQ(s.LIPCount, 0);
    EXPECT_GE(s.SecondsSinceLastReset, 0);
}

TEST_F(Statistics, CountersGrowWithTraffic) {
    open();
    HBA_PORTSTATISTICS before = get(1);
    ASSERT_EQ(pqdsim_add_traffic(0, 1, 10, 2048), 0);
    HBA_PORTSTATISTICS after = get(1);
    EXPECT_EQ(after.TxFrames - before.TxFrames, 10);
    EXPECT_EQ(after.RxFrames - before.RxFrames, 10);
    // 2048 / 4 = 512 payload words and 9 words of overhead make 521 for a frame, so ten frames add
    // 5210.
    EXPECT_EQ(after.TxWords - before.TxWords, 10 * (9 + 512)) << "payload and frame overhead in words";
}

// Words are counted up: a payload that is no multiple of four bytes
// takes its last word whole.
TEST_F(Statistics, PayloadWordsAreCountedUp) {
    open();
    for (auto [bytes, words] : {std::pair{1u, 1}, {4u, 1}, {5u, 2}, {7u, 2}, {8u, 2}}) {
        // The counters add up across the loop, so each round measures a difference: 5 bytes give 9
        // + 2 = 11 words.
        HBA_PORTSTATISTICS before = get(1);
        ASSERT_EQ(pqdsim_add_traffic(0, 1, 1, bytes), 0);
        EXPECT_EQ(get(1).TxWords - before.TxWords, 9 + words) << "a payload of " << bytes << " bytes";
    }
}

TEST_F(Statistics, PortNumberOfNumberOfPortsIsRefused) {
    open(korvan::test::singleAdapterWorld());
    HBA_PORTSTATISTICS s{};
    // Port numbers start at 0, so on an adapter with one port 1 is the first invalid number. It is
    // refused before the library is asked.
    EXPECT_EQ(KORVAN_GetPortStatistics(KORVAN_OpenAdapter(const_cast<char *>("Korvan-KV8200-1")), 1, &s),
              HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_TRUE(journalOf("GetPortStatistics").empty());
}

TEST_F(Statistics, UnwrittenCountersReadAsTheSnapshot) {
    open();
    pqdsim_fail_call("GetPortStatistics", 1, HBA_STATUS_ERROR_BUSY);
    HBA_PORTSTATISTICS s = get(0, HBA_STATUS_ERROR_BUSY);
    EXPECT_EQ(counters(s), counters(sniaAdapters[0].ports[0].portStatistics));
    // The 2 comes from the JSON, so the snapshot held real data and not zeros or -1.
    EXPECT_EQ(s.LinkFailureCount, 2);
}

TEST_F(Statistics, CountersTheSnapshotNeverFilledReadMinusOne) {
    // Armed before open(), so that the start's own read of port 0 fails and its snapshot stays
    // unfilled. One arming covers one call, so the read under test needs a second.
    pqdsim_fail_call("GetPortStatistics", 1, HBA_STATUS_ERROR); // the snapshot of port 0
    open();
    pqdsim_fail_call("GetPortStatistics", 1, HBA_STATUS_ERROR);
    HBA_PORTSTATISTICS s = get(0, HBA_STATUS_ERROR);
    for (HBA_INT64 c : counters(s))
        EXPECT_EQ(c, -1);
    EXPECT_EQ(s.SecondsSinceLastReset, -1);
}

TEST_F(Statistics, PortsBeyondTheSnapshotStartUnfilled) {
    open();
    pqdsim_fail_call("GetPortStatistics", 1, HBA_STATUS_ERROR);
    // Port 2 has no snapshot to fall back on, hence -1 although the start went well. The next read
    // succeeds and gives 0.
    HBA_PORTSTATISTICS s = get(2, HBA_STATUS_ERROR);
    EXPECT_EQ(s.TxFrames, -1);
    EXPECT_EQ(s.InvalidCRCCount, -1);
    EXPECT_EQ(get(2).TxFrames, 0);
}

TEST_F(Statistics, ResetChangesNoCounter) {
    open();
    HBA_PORTSTATISTICS before = get(0);
    // Not even the running seconds restart: they may grow but not fall.
    KORVAN_ResetStatistics(handle, 0);
    HBA_PORTSTATISTICS after = get(0);
    EXPECT_EQ(counters(after), counters(before));
    EXPECT_GE(after.SecondsSinceLastReset, before.SecondsSinceLastReset);
}

TEST_F(Statistics, Fc4StatisticsAreNotSupported) {
    open();
    HBA_FC4STATISTICS s{};
    s.InputRequests = 42;
    HBA_WWN wwn{};
    EXPECT_EQ(KORVAN_GetFC4Statistics(handle, wwn, 8, &s), HBA_STATUS_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(s.InputRequests, 42);
    KORVAN_CloseAdapter(handle);
    EXPECT_EQ(KORVAN_GetFC4Statistics(handle, wwn, 8, &s), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    // With both a closed handle and a null record the handle error wins, so the handle is checked
    // first.
    EXPECT_EQ(KORVAN_GetPortStatistics(handle, 0, nullptr), HBA_STATUS_ERROR_ILLEGAL_INDEX);
}

TEST_F(Statistics, RefreshReachesTheLibraryOnlyWithAValidHandle) {
    open();
    KORVAN_RefreshInformation(handle + 1);
    EXPECT_TRUE(journalOf("RefreshInformation").empty());
    KORVAN_RefreshInformation(handle);
    ASSERT_EQ(journalOf("RefreshInformation").size(), 1u);
    EXPECT_EQ(journalOf("RefreshInformation")[0].adapter, 0u);
}

class EventBuffer : public Statistics {};

TEST_F(EventBuffer, LinkChangesQueueEventsHandedOutOldestFirst) {
    open();
    ASSERT_EQ(pqdsim_set_port_state(0, 0, HBA_PORTSTATE_LINKDOWN), 0);
    ASSERT_EQ(pqdsim_set_port_state(0, 0, HBA_PORTSTATE_ONLINE), 0);
    std::array<HBA_EVENTINFO, 4> events{};
    // The count goes in as the room in the buffer and comes back as the number of events written,
    // so it is set again before each read. Events handed out leave the queue: the first read takes
    // the link down, the second the link up, and the third gets 0 with HBA_STATUS_OK.
    HBA_UINT32 count = 1;
    ASSERT_EQ(KORVAN_GetEventBuffer(handle, events.data(), &count), HBA_STATUS_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(events[0].EventCode, uint32_t(HBA_EVENT_LINK_DOWN));
    EXPECT_EQ(events[0].Event.Link_EventInfo.PortFcId, 0x010200u);
    count = events.size();
    ASSERT_EQ(KORVAN_GetEventBuffer(handle, events.data(), &count), HBA_STATUS_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(events[0].EventCode, uint32_t(HBA_EVENT_LINK_UP));
    count = events.size();
    ASSERT_EQ(KORVAN_GetEventBuffer(handle, events.data(), &count), HBA_STATUS_OK);
    EXPECT_EQ(count, 0u);
}

TEST_F(EventBuffer, PortEventChangesReachTheBufferToo) {
    open();
    ASSERT_EQ(pqdsim_set_link(0, 1, 0), 1);
    ASSERT_EQ(pqdsim_add_target(0, 1, "50:00:00:00:00:00:00:01", "50:00:00:00:00:00:00:00", 0x010500), 1);
    std::array<HBA_EVENTINFO, 4> events{};
    HBA_UINT32 count = events.size();
    ASSERT_EQ(KORVAN_GetEventBuffer(handle, events.data(), &count), HBA_STATUS_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(events[0].EventCode, uint32_t(HBA_EVENT_LINK_DOWN));
    EXPECT_EQ(events[0].Event.Link_EventInfo.PortFcId, 0x010300u);
    EXPECT_EQ(events[1].EventCode, uint32_t(HBA_EVENT_RSCN));
    HBA_PORTATTRIBUTES port{};
    // The same changes mark the data of port 1 as stale, so its attributes are refused at this
    // point.
    EXPECT_EQ(KORVAN_GetAdapterPortAttributes(handle, 1, &port), HBA_STATUS_ERROR_STALE_DATA);
}

TEST_F(EventBuffer, KeepsTheNewestWhenFull) {
    open();
    for (uint32_t i = 0; i < 70; ++i) {
        const uint32_t info[4] = {i, 0, 0, 0};
        ASSERT_EQ(pqdsim_post_event(0, HBA_EVENT_PROPRIETARY, info), 0);
    }
    // Larger than the 64 entries the queue keeps, so the count shows the queue's limit and not the
    // buffer's. Of events 0 to 69 the oldest six are dropped, leaving 6 to 69.
    std::array<HBA_EVENTINFO, 100> events{};
    HBA_UINT32 count = events.size();
    ASSERT_EQ(KORVAN_GetEventBuffer(handle, events.data(), &count), HBA_STATUS_OK);
    ASSERT_EQ(count, 64u);
    EXPECT_EQ(events[0].Event.Pty_EventInfo.PtyData[0], 6u);
    EXPECT_EQ(events[63].Event.Pty_EventInfo.PtyData[0], 69u);
}

TEST_F(EventBuffer, RemovedTargetPostsAnRscn) {
    std::string world = R"({"adapters": [{"model": "KV8200", "node_wwn": "20:00:00:e0:8b:00:00:01",
      "driver_version": "8.0.16", "pci_id": 1,
      "ports": [{"port_wwn": "10:00:00:e0:8b:00:00:01", "port_fc_id": "0x010200",
        "discovered": [{"node_wwn": "50:00:00:00:00:00:00:10", "port_wwn": "50:00:00:00:00:00:00:11",
                        "port_fc_id": "0x010300"}]}]}]})";
    open(world);
    ASSERT_EQ(pqdsim_remove_discovered(0, 0, 0), 0);
    HBA_EVENTINFO event{};
    HBA_UINT32 count = 1;
    ASSERT_EQ(KORVAN_GetEventBuffer(handle, &event, &count), HBA_STATUS_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(event.EventCode, uint32_t(HBA_EVENT_RSCN));
    EXPECT_EQ(event.Event.RSCN_EventInfo.PortFcId, 0x010200u);
    // PortFcId is the local port that saw the change, NPortPage the address of the target that
    // went away.
    EXPECT_EQ(event.Event.RSCN_EventInfo.NPortPage, 0x010300u);
}

TEST_F(EventBuffer, CountIsPassedThroughAndCheckedByTheLibrary) {
    open();
    HBA_EVENTINFO event{};
    EXPECT_EQ(KORVAN_GetEventBuffer(handle, &event, nullptr), HBA_STATUS_ERROR_ARG);
    HBA_UINT32 count = 3;
    EXPECT_EQ(KORVAN_GetEventBuffer(handle, nullptr, &count), HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(KORVAN_GetEventBuffer(handle + 1, &event, &count), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(count, 3u);
    // The two argument errors come from the library, so both calls are in the journal. The bad
    // handle is stopped before it and leaves count at 3.
    ASSERT_EQ(journalOf("GetEventBuffer").size(), 2u);
    EXPECT_EQ(journalOf("GetEventBuffer")[1].args.at(0), 3u);
}

} // namespace

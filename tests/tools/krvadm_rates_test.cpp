// What krvadm reckons from two samples of a port's counters (stats --watch,
// stats --reset) and which events of an adapter's event buffer it shows for
// a port (ports, show), without an adapter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "krvadm/counter_rates.h"
#include "krvadm/access/event_buffer.h"

namespace {

using krvadm::compareCounters;
using krvadm::countersRestarted;
using krvadm::CounterChange;

// HBA_INT64 is signed, so this marker would slip through plain arithmetic: two such samples differ
// by 0, and one beside a real count gives a false jump. The tests below therefore set it on one
// side as well as on both.
constexpr HBA_INT64 kNotKept = -1;

// Every counter kept, the port one hour after its last reset.
HBA_PORTSTATISTICS counters() {
    // Value-initialising leaves each counter not set here at 0, which counts as kept. The tests
    // can then add to InvalidCRCCount or LIPCount and know that the change is exactly what they
    // added.
    HBA_PORTSTATISTICS s{};
    // Well above the few seconds the reset cases put into the later sample, so that 3600 followed
    // by 4 or 2 reads as time going back.
    s.SecondsSinceLastReset = 3600;
    s.TxFrames = 1000;
    s.TxWords = 100000;
    s.RxFrames = 2000;
    s.RxWords = 300000;
    s.LinkFailureCount = 1;
    return s;
}

TEST(KrvadmCounterRates, FramesAndBytesPerSecondFromWordsTimesFour) {
    HBA_PORTSTATISTICS before = counters(), after = counters();
    // The port's own clock has to move on with the 2.0 seconds passed below, and no counter may
    // fall, for c.reset to stay false.
    after.SecondsSinceLastReset += 2;
    after.TxFrames += 100;
    after.TxWords += 1000;
    after.RxFrames += 50;
    after.RxWords += 500;
    // Over 2 seconds, 100 more frames make 50 a second, and 1000 more words make 1000 * 4 / 2 =
    // 2000 bytes a second.
    CounterChange c = compareCounters(before, after, 2.0);
    EXPECT_FALSE(c.reset);
    EXPECT_DOUBLE_EQ(*c.txFrames, 50.0);
    EXPECT_DOUBLE_EQ(*c.rxFrames, 25.0);
    EXPECT_DOUBLE_EQ(*c.txBytes, 2000.0);
    EXPECT_DOUBLE_EQ(*c.rxBytes, 1000.0);
    EXPECT_TRUE(c.errors.empty());
}

TEST(KrvadmCounterRates, NamesTheErrorCountersThatMoved) {
    HBA_PORTSTATISTICS before = counters(), after = counters();
    after.LinkFailureCount += 2;
    after.InvalidCRCCount += 5;
    after.LIPCount += 1;
    CounterChange c = compareCounters(before, after, 1.0);
    // The size is asserted first because the lines below index the list. The order is the tool's
    // own, not that of the changes: LinkFailureCount was raised first, yet lip_count leads.
    ASSERT_EQ(c.errors.size(), 3u);
    EXPECT_EQ(c.errors[0].key, "lip_count");
    EXPECT_EQ(c.errors[1].key, "link_failure_count");
    EXPECT_EQ(c.errors[1].by, 2);
    EXPECT_EQ(c.errors[2].key, "invalid_crc_count");
    EXPECT_EQ(c.errors[2].by, 5);
}

// A counter the adapter does not keep (-1) has no rate and never moves.
TEST(KrvadmCounterRates, ACounterNotKeptHasNoRate) {
    HBA_PORTSTATISTICS before = counters(), after = counters();
    before.TxWords = after.TxWords = kNotKept;
    before.InvalidCRCCount = after.InvalidCRCCount = kNotKept;
    after.TxFrames += 10;
    CounterChange c = compareCounters(before, after, 1.0);
    EXPECT_FALSE(c.txBytes);
    EXPECT_DOUBLE_EQ(*c.txFrames, 10.0);
    EXPECT_TRUE(c.errors.empty());
    // Nor when only one of the two samples has it.
    after.TxWords = 500;
    // Subtracting regardless would give 500 - (-1) = 501 words, a rate of 2004 bytes a second that
    // nobody measured.
    EXPECT_FALSE(compareCounters(before, after, 1.0).txBytes);
}

struct ResetCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and made of
    // letters and digits.
    const char *name;
    // A plain function pointer, so the lambdas given for it cannot capture anything. It edits a
    // sample that starts out equal to the earlier one.
    void (*change)(HBA_PORTSTATISTICS &after);
};

// The parameterised cases run under the prefix "Changes/", so the plain TESTs further down can use
// the same suite name without joining this fixture.
class KrvadmCounterReset : public ::testing::TestWithParam<ResetCase> {};

// A counter that went down or a time since the last reset that went back:
// the counts started again, the change is what was counted since, over the
// seconds since the reset, and no rate is negative.
TEST_P(KrvadmCounterReset, IsAResetNeverANegativeRate) {
    HBA_PORTSTATISTICS before = counters(), after = counters();
    GetParam().change(after);
    CounterChange c = compareCounters(before, after, 10.0);
    EXPECT_TRUE(c.reset);
    // The rates are optional, hence the check before each is read; a missing rate is accepted
    // here, a negative one is not.
    for (const auto &rate : {c.rxFrames, c.txFrames, c.rxBytes, c.txBytes}) {
        if (rate) {
            EXPECT_GE(*rate, 0.0);
        }
    }
    for (const auto &e : c.errors)
        EXPECT_GT(e.by, 0) << e.key;
    // Both functions must judge the same pair of samples alike, or a watch and a reset could
    // disagree about what happened.
    EXPECT_TRUE(countersRestarted(before, after));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, KrvadmCounterReset,
    ::testing::Values(ResetCase{"TimeWentBack", [](HBA_PORTSTATISTICS &a) { a.SecondsSinceLastReset = 4; }},
                      ResetCase{"FramesWentDown",
                                [](HBA_PORTSTATISTICS &a) {
                                    // Time moves on by the same 10 seconds as the interval, so
                                    // TxFrames falling from 1000 to 3 is the only sign of a reset
                                    // in this case.
                                    a.SecondsSinceLastReset += 10;
                                    a.TxFrames = 3;
                                }},
                      ResetCase{"EverythingFromZero",
                                [](HBA_PORTSTATISTICS &a) {
                                    // Replaces the whole copy, so both signs appear together: the
                                    // time falls from 3600 to 2 and RxFrames from 2000 to 20.
                                    a = HBA_PORTSTATISTICS{};
                                    a.SecondsSinceLastReset = 2;
                                    a.RxFrames = 20;
                                    a.RxWords = 400;
                                    a.LinkFailureCount = 1;
                                }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(KrvadmCounterReset, CountsSinceTheResetOverItsSeconds) {
    HBA_PORTSTATISTICS before = counters(), after{};
    after.SecondsSinceLastReset = 2;
    after.RxFrames = 20;
    after.RxWords = 400;
    after.LinkFailureCount = 1;
    // The 10 seconds between the samples must not be the divisor: 20 frames over the 2 seconds
    // since the reset make 10 a second, and 400 words make 400 * 4 / 2 = 800 bytes.
    CounterChange c = compareCounters(before, after, 10.0);
    EXPECT_DOUBLE_EQ(c.seconds, 2.0);
    EXPECT_DOUBLE_EQ(*c.rxFrames, 10.0);
    EXPECT_DOUBLE_EQ(*c.rxBytes, 800.0);
    ASSERT_EQ(c.errors.size(), 1u);
    // LinkFailureCount is 1 in both samples. A subtraction would hide the failure, but after a
    // reset the later value is itself the change.
    EXPECT_EQ(c.errors[0].by, 1);
}

TEST(KrvadmCounterReset, CountersThatKeptGoingWereNotRestarted) {
    HBA_PORTSTATISTICS before = counters(), after = counters();
    after.SecondsSinceLastReset += 1;
    EXPECT_FALSE(countersRestarted(before, after));
    // Equal samples are no restart as long as they hold counts. The all-zero pair below is equal
    // too, but is taken as freshly reset.
    EXPECT_FALSE(countersRestarted(before, before));
    HBA_PORTSTATISTICS zero{};
    EXPECT_TRUE(countersRestarted(zero, zero)) << "counters that read 0 and no time passed";
    HBA_PORTSTATISTICS later{};
    later.SecondsSinceLastReset = 5;
    EXPECT_FALSE(countersRestarted(zero, later)) << "the time since the reset grew";
}

// A reset no second ago: no rate at all, never an infinite one.
TEST(KrvadmCounterReset, RightAfterTheResetThereIsNoRate) {
    HBA_PORTSTATISTICS before = counters(), after{};
    after.SecondsSinceLastReset = 0;
    after.RxFrames = 20;
    after.RxWords = 400;
    CounterChange c = compareCounters(before, after, 1.0);
    EXPECT_TRUE(c.reset);
    for (const auto &rate : {c.rxFrames, c.txFrames, c.rxBytes, c.txBytes})
        EXPECT_FALSE(rate.has_value()) << *rate;
}

// The value of a column of stats --watch in a row of rate cells.
krvadm::Value cell(const std::vector<krvadm::Value> &cells, const std::string &key) {
    auto columns = krvadm::rateColumns();
    constexpr std::size_t kFirstCell = 3; // after adapter, port and state
    for (std::size_t i = kFirstCell; i < columns.size(); ++i)
        if (columns[i].key == key)
            return cells.at(i - kFirstCell);
    ADD_FAILURE() << "no column " << key;
    return {};
}

// Each sample against the one before it, not the first; received and sent
// each in its own column; byte rates rounded, not cut down; and a counter
// the adapter does not keep shown as nothing, never -1.
TEST(KrvadmCounterRates, EachSampleIsComparedWithThePreviousOne) {
    krvadm::CounterSampler sampler;
    HBA_PORTSTATISTICS s = counters();
    EXPECT_FALSE(sampler.take(s, 0)) << "the first sample has nothing to compare with";
    s.SecondsSinceLastReset += 1;
    s.RxWords += 500; // 2000 bytes
    s.TxWords += 1;   // 4 bytes
    EXPECT_TRUE(sampler.moved(s));
    auto second = sampler.take(s, 1.0);
    ASSERT_TRUE(second);
    EXPECT_DOUBLE_EQ(*second->rxBytes, 2000.0);
    s.SecondsSinceLastReset += 1;
    s.TxWords += 250; // 1000 bytes, nothing received
    auto third = sampler.take(s, 1.0);
    ASSERT_TRUE(third);
    EXPECT_DOUBLE_EQ(*third->rxBytes, 0.0) << "against the second sample";
    EXPECT_DOUBLE_EQ(*third->txBytes, 1000.0);
    EXPECT_FALSE(sampler.moved(s));
    auto cells = krvadm::rateCells(*third);
    EXPECT_EQ(krvadm::textOf(cell(cells, "rx_bytes_per_second")), "0.00");
    EXPECT_EQ(krvadm::textOf(cell(cells, "tx_bytes_per_second")), "1000.00");
    EXPECT_EQ(krvadm::textOf(cell(cells, "tx")), "1.00 kB");
    EXPECT_EQ(krvadm::textOf(cell(cells, "rx")), "0 bytes");
    CounterChange rounding;
    rounding.rxBytes = 1999.6;
    rounding.txBytes = 999.5;
    auto rounded = krvadm::rateCells(rounding);
    EXPECT_EQ(krvadm::textOf(cell(rounded, "rx")), "2.00 kB") << "1999.6 bytes a second are 2000, not 1999";
    EXPECT_EQ(krvadm::textOf(cell(rounded, "tx")), "1.00 kB") << "999.5 rounded up, not 999 bytes";
    EXPECT_TRUE(std::holds_alternative<std::monostate>(krvadm::counterShown(kNotKept)));
    EXPECT_EQ(krvadm::textOf(krvadm::counterShown(0)), "0");
}

// The port ID goes in through the link member of the union whatever the code is, and the RSCN
// event in the test below is expected to be found by it too.
HBA_EVENTINFO linkEvent(HBA_UINT32 code, HBA_UINT32 portId) {
    HBA_EVENTINFO e{};
    e.EventCode = code;
    e.Event.Link_EventInfo.PortFcId = portId;
    return e;
}

TEST(KrvadmEventBuffer, ShowsAPortItsNewestEventsFirst) {
    // Oldest first, as the buffer is read: the last entry has to come out as mine[0].
    std::vector<HBA_EVENTINFO> buffer = {
        linkEvent(HBA_EVENT_LINK_UP, 0x010200),   linkEvent(HBA_EVENT_LINK_DOWN, 0x020100),
        linkEvent(HBA_EVENT_RSCN, 0x010200),      linkEvent(HBA_EVENT_PROPRIETARY, 0x010200),
        linkEvent(HBA_EVENT_LINK_DOWN, 0x010200),
    };
    auto mine = krvadm::eventsAbout(buffer, 0x010200, false, 5);
    ASSERT_EQ(mine.size(), 3u) << "the other port's event and the proprietary one are not about it";
    EXPECT_EQ(mine[0].EventCode, HBA_EVENT_LINK_DOWN);
    EXPECT_EQ(mine[1].EventCode, HBA_EVENT_RSCN);
    EXPECT_EQ(mine[2].EventCode, HBA_EVENT_LINK_UP);
    EXPECT_EQ(krvadm::eventsAbout(buffer, 0x010200, false, 2).size(), 2u);
    // No event carries 0x030000, but with the flag set the IDs no longer matter: all five count
    // except the proprietary one. Without the flag this call would have nothing to match.
    EXPECT_EQ(krvadm::eventsAbout(buffer, 0x030000, true, 5).size(), 4u) << "the only port of its adapter";
    EXPECT_EQ(krvadm::eventName(HBA_EVENT_LINK_DOWN), "link_down");
    // A code without a name is still shown, as its hexadecimal value.
    EXPECT_EQ(krvadm::eventName(0x77), "0x77");
}

} // namespace

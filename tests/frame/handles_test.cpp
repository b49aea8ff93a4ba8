#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "korvan/info.h"

#include "support/sim_fixture.h"

namespace {

using korvan::test::SimTest;

// Both adapters have the same model, so only the number at the end tells their names apart.
std::string twoAdapters() {
    return R"({"adapters": [
      {"model": "XY100", "node_wwn": "20:00:00:00:00:00:00:01", "driver_version": "8.0.1", "pci_id": 1,
       "ports": [{"port_wwn": "10:00:00:00:00:00:00:01"}]},
      {"model": "XY100", "node_wwn": "20:00:00:00:00:00:00:02", "driver_version": "8.0.1", "pci_id": 1,
       "ports": [{"port_wwn": "10:00:00:00:00:00:00:02"}]}]})";
}

class Handles : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        start(twoAdapters());
    }
    // The library takes a non-const char pointer, hence the cast for the literals used here.
    HBA_HANDLE open(const char *name) { return KORVAN_OpenAdapter(const_cast<char *>(name)); }
};

// The call counts from 0 and the name from 1, so index 1 gives the name ending in 2, and index 2
// is already out of range.
TEST_F(Handles, NamesCarryModelAndOneBasedIndex) {
    char name[256];
    ASSERT_EQ(KORVAN_GetAdapterName(0, name), HBA_STATUS_OK);
    EXPECT_STREQ(name, "Korvan-XY100-1");
    ASSERT_EQ(KORVAN_GetAdapterName(1, name), HBA_STATUS_OK);
    EXPECT_STREQ(name, "Korvan-XY100-2");
    EXPECT_EQ(KORVAN_GetAdapterName(2, name), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(KORVAN_GetNumberOfAdapters(), 2u);
}

TEST_F(Handles, TheNameWritesItsTerminatorAndNothingAfterIt) {
    constexpr char kUntouched = '\x5a';
    std::array<char, 256> name;
    name.fill(kUntouched);
    ASSERT_EQ(KORVAN_GetAdapterName(0, name.data()), HBA_STATUS_OK);
    const std::string expected = "Korvan-XY100-1";
    EXPECT_EQ(std::string(name.data()), expected);
    EXPECT_EQ(std::count(name.begin() + static_cast<std::ptrdiff_t>(expected.size()) + 1, name.end(), kUntouched),
              static_cast<std::ptrdiff_t>(name.size() - expected.size() - 1));
}

// The second open of the first adapter gives (0 + 1) << 8 | (1 + 1) = 0x102. Slots are counted per
// adapter, so the other one starts again at 01.
TEST_F(Handles, EncodeAdapterAndSlot) {
    EXPECT_EQ(open("Korvan-XY100-1"), 0x101u);
    EXPECT_EQ(open("Korvan-XY100-1"), 0x102u);
    EXPECT_EQ(open("Korvan-XY100-2"), 0x201u);
}

// The lowest free slot is taken: with 0x102 still open, the next handle is 0x101 again. An old
// copy of a closed handle can therefore become valid once more.
TEST_F(Handles, ClosedSlotIsReused) {
    HBA_HANDLE first = open("Korvan-XY100-1");
    HBA_HANDLE second = open("Korvan-XY100-1");
    KORVAN_CloseAdapter(first);
    uint32_t index = 9;
    EXPECT_EQ(verifyHandle(first, &index), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(verifyHandle(second, &index), HBA_STATUS_OK);
    EXPECT_EQ(open("Korvan-XY100-1"), 0x101u);
}

// The slot byte runs from 1 to 255, as 0 means no slot. The 256th open has to fail with handle 0.
TEST_F(Handles, AtMost255PerAdapter) {
    for (int i = 0; i < 255; ++i)
        ASSERT_NE(open("Korvan-XY100-1"), 0u) << i;
    EXPECT_EQ(open("Korvan-XY100-1"), 0u);
}

// Only the low 16 bits count, so 0x10101 is read as 0x101.
TEST_F(Handles, HighBitsAreIgnored) {
    ASSERT_EQ(open("Korvan-XY100-1"), 0x101u);
    uint32_t index = 9;
    EXPECT_EQ(verifyHandle(0x10101, &index), HBA_STATUS_OK);
    EXPECT_EQ(index, 0u);
}

TEST_F(Handles, BadHandlesAreRefused) {
    ASSERT_EQ(open("Korvan-XY100-1"), 0x101u);
    uint32_t index = 9;
    // In turn: nothing set, slot byte 0, adapter byte 0, a slot never opened, a third adapter that
    // does not exist, an adapter with nothing open, and bits only above the low 16. The index must
    // stay untouched for each.
    for (HBA_HANDLE bad : {0x0u, 0x100u, 0x001u, 0x102u, 0x301u, 0x201u, 0x10000u})
        EXPECT_EQ(verifyHandle(bad, &index), HBA_STATUS_ERROR_ILLEGAL_INDEX) << std::hex << bad;
    EXPECT_EQ(index, 9u);
}

TEST_F(Handles, NameMatchIsExact) {
    EXPECT_EQ(open("korvan-xy100-1"), 0u);
    EXPECT_EQ(open("Korvan-XY100-"), 0u);
    EXPECT_EQ(KORVAN_OpenAdapter(nullptr), 0u);
}

TEST_F(Handles, ClosingTwiceDoesNothingTheSecondTime) {
    HBA_HANDLE first = open("Korvan-XY100-1");
    HBA_HANDLE second = open("Korvan-XY100-1");
    KORVAN_CloseAdapter(first);
    // If this lowered the count again, the adapter would look closed while the second handle is
    // still in use.
    KORVAN_CloseAdapter(first);
    EXPECT_EQ(sniaAdapters[0].openCount, 1u);
    KORVAN_CloseAdapter(second);
    EXPECT_EQ(sniaAdapters[0].isOpen, 0);
}

TEST_F(Handles, RestartClosesEveryHandle) {
    HBA_HANDLE h = open("Korvan-XY100-1");
    KORVAN_FreeLibrary();
    KORVAN_InitLibrary();
    uint32_t index = 0;
    EXPECT_EQ(verifyHandle(h, &index), HBA_STATUS_ERROR_ILLEGAL_INDEX);
}

// An open slot alone does not make a handle valid; its adapter must also lie below the current
// adapter count, or stale data of a former world would be handed out.
TEST_F(Handles, AHandleOfAnAdapterPastAReloadWithFewerIsRefused) {
    HBA_HANDLE second = open("Korvan-XY100-2");
    ASSERT_EQ(second, 0x201u);
    KORVAN_FreeLibrary();
    start(korvan::test::singleAdapterWorld()); // adapter 1's record keeps its open slot
    ASSERT_EQ(KORVAN_GetNumberOfAdapters(), 1u);
    uint32_t index = 9;
    EXPECT_EQ(verifyHandle(second, &index), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    HBA_ADAPTERATTRIBUTES attributes{};
    EXPECT_EQ(KORVAN_GetAdapterAttributes(second, &attributes), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(index, 9u);
}

// Applications call the library from several threads at once; this runs
// under the thread sanitizer too.
class ConcurrentCalls : public Handles {
  protected:
    static constexpr int kThreads = 8;
    static constexpr int kRounds = 1000;
    // Only thread 0 clears the journal, often enough to keep it from growing through thousands of
    // calls.
    static constexpr int kRoundsBetweenJournalClears = 100; // the journal keeps a copy of every call
    // Which handle slots of each adapter some thread holds.
    std::array<std::array<std::atomic<bool>, KORVAN_MAX_HANDLES>, 2> held{};
    std::atomic<int> failures{0};

    // Even threads use the first adapter and odd ones the second, four on each, so opens and
    // closes compete for the same slots without ever running out of them.
    void rounds(int thread) {
        const char *name = thread % 2 ? "Korvan-XY100-2" : "Korvan-XY100-1";
        for (int round = 0; round < kRounds; ++round) {
            if (thread == 0 && round % kRoundsBetweenJournalClears == 0)
                pqdsim_journal_clear();
            HBA_HANDLE h = open(name);
            uint32_t adapter = (h >> 8) - 1, slot = (h & 0xFF) - 1;
            // The test for 0 has to come first: handle 0 would give an adapter number far outside
            // held. The exchange marks the slot and tells in one step whether another thread
            // already had it.
            if (h == 0 || adapter > 1 || held[adapter][slot].exchange(true)) { // no two threads hold one handle
                ++failures;
                continue;
            }
            HBA_ADAPTERATTRIBUTES attributes{};
            HBA_PORTSTATISTICS statistics{};
            if (KORVAN_GetAdapterAttributes(h, &attributes) != HBA_STATUS_OK ||
                KORVAN_GetPortStatistics(h, 0, &statistics) != HBA_STATUS_OK)
                ++failures;
            // The mark is dropped before the close. The other way round, another thread could be
            // given the freed slot while it still looked held, and would count a false failure.
            held[adapter][slot] = false;
            KORVAN_CloseAdapter(h);
        }
    }
};

TEST_F(ConcurrentCalls, EightThreadsOpenReadAndCloseAdaptersManyTimes) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t] { rounds(t); });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
    for (uint32_t a = 0; a < 2; ++a) {
        EXPECT_EQ(sniaAdapters[a].openCount, 0u) << "adapter " << a; // no open or close lost
        EXPECT_EQ(sniaAdapters[a].isOpen, 0) << "adapter " << a;
    }
}

class ManyAdapters : public SimTest {};

// At index 255 the adapter number plus one is 256, which no longer fits in a byte, so its low 8
// bits are 0. Adapter byte 0 therefore stands for the last adapter of a full table, and is valid
// only while that one has the slot open.
TEST_F(ManyAdapters, LastOfTheTableGetsAHandleThatWorks) {
    std::string json = R"({"adapters": [)";
    for (int i = 0; i < 256; ++i) {
        if (i)
            json += ",";
        json += R"({"model": "M", "node_wwn": "20:00:00:00:00:00:00:01", "driver_version": "8.0", "pci_id": 1})";
    }
    json += "]}";
    start(json);
    ASSERT_EQ(KORVAN_GetNumberOfAdapters(), 256u);
    EXPECT_EQ(KORVAN_OpenAdapter(const_cast<char *>("Korvan-M-255")), 0xFF01u);
    uint32_t index = 0;
    // Adapter byte 0 names nothing while adapter 255 is closed.
    EXPECT_EQ(verifyHandle(0x0001, &index), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    HBA_HANDLE last = KORVAN_OpenAdapter(const_cast<char *>("Korvan-M-256"));
    ASSERT_NE(last, 0u);
    ASSERT_EQ(verifyHandle(last, &index), HBA_STATUS_OK);
    EXPECT_EQ(index, 255u);
    // The common library keeps only the low 16 bits of a vendor handle.
    index = 0;
    ASSERT_EQ(verifyHandle(last & 0xFFFF, &index), HBA_STATUS_OK);
    EXPECT_EQ(index, 255u);
    // Closing must accept the shortened handle too; the full one is refused afterwards because
    // both name the same slot.
    KORVAN_CloseAdapter(last & 0xFFFF);
    EXPECT_EQ(verifyHandle(last, &index), HBA_STATUS_ERROR_ILLEGAL_INDEX);
}

} // namespace

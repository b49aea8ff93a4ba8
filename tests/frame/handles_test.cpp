#include <gtest/gtest.h>

#include <string>

#include "support/sim_fixture.h"

namespace {

using korvan::test::SimTest;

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
    HBA_HANDLE open(const char *name) { return KORVAN_OpenAdapter(const_cast<char *>(name)); }
};

TEST_F(Handles, NamesCarryModelAndOneBasedIndex) {
    char name[256];
    ASSERT_EQ(KORVAN_GetAdapterName(0, name), HBA_STATUS_OK);
    EXPECT_STREQ(name, "Korvan-XY100-1");
    ASSERT_EQ(KORVAN_GetAdapterName(1, name), HBA_STATUS_OK);
    EXPECT_STREQ(name, "Korvan-XY100-2");
    EXPECT_EQ(KORVAN_GetAdapterName(2, name), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(KORVAN_GetNumberOfAdapters(), 2u);
}

TEST_F(Handles, EncodeAdapterAndSlot) {
    EXPECT_EQ(open("Korvan-XY100-1"), 0x101u);
    EXPECT_EQ(open("Korvan-XY100-1"), 0x102u);
    EXPECT_EQ(open("Korvan-XY100-2"), 0x201u);
}

TEST_F(Handles, ClosedSlotIsReused) {
    HBA_HANDLE first = open("Korvan-XY100-1");
    HBA_HANDLE second = open("Korvan-XY100-1");
    KORVAN_CloseAdapter(first);
    uint32_t index = 9;
    EXPECT_EQ(verifyHandle(first, &index), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(verifyHandle(second, &index), HBA_STATUS_OK);
    EXPECT_EQ(open("Korvan-XY100-1"), 0x101u);
}

TEST_F(Handles, AtMost255PerAdapter) {
    for (int i = 0; i < 255; ++i)
        ASSERT_NE(open("Korvan-XY100-1"), 0u) << i;
    EXPECT_EQ(open("Korvan-XY100-1"), 0u);
}

TEST_F(Handles, HighBitsAreIgnored) {
    ASSERT_EQ(open("Korvan-XY100-1"), 0x101u);
    uint32_t index = 9;
    EXPECT_EQ(verifyHandle(0x10101, &index), HBA_STATUS_OK);
    EXPECT_EQ(index, 0u);
}

TEST_F(Handles, BadHandlesAreRefused) {
    ASSERT_EQ(open("Korvan-XY100-1"), 0x101u);
    uint32_t index = 9;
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

class ManyAdapters : public SimTest {};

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
    KORVAN_CloseAdapter(last & 0xFFFF);
    EXPECT_EQ(verifyHandle(last, &index), HBA_STATUS_ERROR_ILLEGAL_INDEX);
}

} // namespace

// The version 1 SCSI commands: the handle, the size limit of INQUIRY, the
// cleared buffers, and sense data turned into CHECK CONDITION.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "korvan/scsi.h"
#include "support/scsi_world.h"

namespace {

using namespace korvan::test;

// Runs INQUIRY, REPORT LUNS and READ CAPACITY through the version 1 calls and compares status,
// buffers and journal. Both buffers start filled with 0xAA, so a byte that turned zero was cleared
// by the call and a byte still 0xAA was not touched. Tests that reuse a buffer for an untouched
// check must refill it first.
class ScsiV1 : public ScsiWorldTest {
  protected:
    void SetUp() override {
        ScsiWorldTest::SetUp();
        open();
    }
    std::vector<uint8_t> response = std::vector<uint8_t>(512, 0xAA);
    std::vector<uint8_t> sense = std::vector<uint8_t>(64, 0xAA);
};

bool all(const std::vector<uint8_t> &v, uint8_t value) {
    return std::all_of(v.begin(), v.end(), [&](uint8_t b) { return b == value; });
}

TEST_F(ScsiV1, InquiryOf255IsSentAnd256IsRefusedUntouched) {
    EXPECT_EQ(KORVAN_SendScsiInquiry(adapter0, kTargetA, kLun0, 0, 0, response.data(), 255, sense.data(), 18),
              HBA_STATUS_OK);
    // The vendor field of INQUIRY data starts at byte 8.
    EXPECT_EQ(std::string(response.begin() + 8, response.begin() + 15), "ARRAYCO");
    EXPECT_EQ(response[36], 0) << "cleared beyond the data";
    EXPECT_EQ(response[255], 0xAA) << "not beyond the size";
    ASSERT_EQ(journalOf("SendScsiInquiry").size(), 1u);

    // The first command cleared and filled the buffers, so the pattern is restored before checking
    // that the refused one leaves them alone.
    std::fill(response.begin(), response.end(), 0xAA);
    std::fill(sense.begin(), sense.end(), 0xAA);
    EXPECT_EQ(KORVAN_SendScsiInquiry(adapter0, kTargetA, kLun0, 0, 0, response.data(), 256, sense.data(), 18),
              HBA_STATUS_ERROR_ARG);
    EXPECT_TRUE(all(response, 0xAA));
    EXPECT_TRUE(all(sense, 0xAA));
    // The count stays at one: the refused size never became a call to the adapter library.
    EXPECT_EQ(journalOf("SendScsiInquiry").size(), 1u);
}

TEST_F(ScsiV1, SenseDataMakesACheckCondition) {
    EXPECT_EQ(KORVAN_SendReadCapacity(adapter0, kTargetA, kMissingLun, response.data(), 8, sense.data(), 18),
              HBA_STATUS_SCSI_CHECK_CONDITION);
    // Fixed-format sense: 0x70 is the response code, byte 2 the key for an illegal request, and
    // byte 12 the code for a logical unit that is not supported.
    EXPECT_EQ(sense[0], 0x70);
    EXPECT_EQ(sense[2], 0x05);
    EXPECT_EQ(sense[12], 0x25);
    EXPECT_EQ(sense[18], 0xAA) << "only the sense size is cleared";
    auto calls = journalOf("SendReadCapacity");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args.at(2), 18u) << "the sense size goes to the adapter library";
}

TEST_F(ScsiV1, GoodCommandsReturnZeroAndTheirData) {
    EXPECT_EQ(KORVAN_SendReadCapacity(adapter0, kTargetA, kLun1, response.data(), 8, sense.data(), 18),
              HBA_STATUS_OK);
    // Big-endian fields: the last block address is 7, so the unit has eight blocks, and the block
    // length is 0x1000, or 4096 bytes.
    EXPECT_EQ(std::vector<uint8_t>(response.begin(), response.begin() + 8),
              (std::vector<uint8_t>{0, 0, 0, 7, 0, 0, 0x10, 0}));
    EXPECT_TRUE(all(std::vector<uint8_t>(sense.begin(), sense.begin() + 18), 0));
}

TEST_F(ScsiV1, ReportLunsAndReadCapacityAcceptAnySize) {
    // 70000 does not fit in 16 bits, where it would become 4464; the zero expected at index 69999
    // shows that the full size was cleared.
    std::vector<uint8_t> large(70000, 0xAA);
    EXPECT_EQ(KORVAN_SendReportLUNs(adapter0, kTargetA, large.data(), large.size(), sense.data(), 18),
              HBA_STATUS_OK);
    // Byte 3 is the low byte of the list length, and 32 bytes at 8 per LUN make four.
    EXPECT_EQ(large[3], 32) << "four LUNs";
    EXPECT_EQ(large[69999], 0);
    EXPECT_EQ(KORVAN_SendReadCapacity(adapter0, kTargetA, kLun0, large.data(), large.size(), sense.data(), 18),
              HBA_STATUS_OK);
}

TEST_F(ScsiV1, SenseWithoutRoomIsStillACheckCondition) {
    // A null sense address is accepted with size 0, and the result is the same as when the sense
    // data has somewhere to go.
    EXPECT_EQ(KORVAN_SendReadCapacity(adapter0, kTargetA, kMissingLun, response.data(), 8, nullptr, 0),
              HBA_STATUS_SCSI_CHECK_CONDITION);
}

TEST_F(ScsiV1, AClosedHandleTouchesNothing) {
    KORVAN_CloseAdapter(adapter0);
    EXPECT_EQ(KORVAN_SendScsiInquiry(adapter0, kTargetA, kLun0, 0, 0, response.data(), 36, sense.data(), 18),
              HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(KORVAN_SendReportLUNs(adapter0, kTargetA, response.data(), 36, sense.data(), 18),
              HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(KORVAN_SendReadCapacity(adapter0, kTargetA, kLun0, response.data(), 8, sense.data(), 18),
              HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_TRUE(all(response, 0xAA));
    EXPECT_TRUE(all(sense, 0xAA));
    // Once the handle fails, the adapter library is not called for any of the three commands.
    EXPECT_TRUE(journal().empty());
}

TEST_F(ScsiV1, MissingBuffersWithASizeAreRefused) {
    // A null address is an argument error when its size is not zero, here 16 for the response and
    // 18 for the sense.
    EXPECT_EQ(KORVAN_SendReportLUNs(adapter0, kTargetA, nullptr, 16, sense.data(), 18), HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(KORVAN_SendReadCapacity(adapter0, kTargetA, kLun0, response.data(), 8, nullptr, 18),
              HBA_STATUS_ERROR_ARG);
    EXPECT_TRUE(journal().empty());
}

TEST_F(ScsiV1, TheAdapterLibrarysStatusPassesUnchanged) {
    // The first READ CAPACITY is made to fail. Its status comes back as it is, and the eight
    // response bytes are already cleared by then.
    pqdsim_fail_call("SendReadCapacity", 1, HBA_STATUS_ERROR_TARGET_BUSY);
    EXPECT_EQ(KORVAN_SendReadCapacity(adapter0, kTargetA, kLun0, response.data(), 8, sense.data(), 18),
              HBA_STATUS_ERROR_TARGET_BUSY);
    EXPECT_TRUE(all(std::vector<uint8_t>(response.begin(), response.begin() + 8), 0));
    EXPECT_EQ(KORVAN_SendScsiInquiry(adapter0, kNoSuchPort, kLun0, 0, 0, response.data(), 36, sense.data(), 18),
              HBA_STATUS_ERROR_ILLEGAL_WWN);
}

TEST_F(ScsiV1, TheCommandGoesToTheNamedPortAndLun) {
    // The LUN uses all eight bytes, so a cut to 32 bits or a change of byte order would show in
    // the journal.
    EXPECT_EQ(KORVAN_SendScsiInquiry(adapter0, kTargetB, 0x4123456789abcdefll, 1, 0x80, response.data(), 64,
                                     sense.data(), 18),
              HBA_STATUS_OK);
    // Page 0x80 is the unit serial number: a four-byte header, then the text, eight characters for
    // this LUN.
    EXPECT_EQ(std::string(response.begin() + 4, response.begin() + 12), "SN-EIGHT");
    auto calls = journalOf("SendScsiInquiry");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args.at(0), 0x4123456789abcdefu);
    EXPECT_EQ(calls[0].args.at(1), 1u);
    EXPECT_EQ(calls[0].args.at(2), 0x80u);
    EXPECT_EQ(calls[0].buffers.at(0), std::vector<uint8_t>(kTargetB.wwn, kTargetB.wwn + 8));
}

} // namespace

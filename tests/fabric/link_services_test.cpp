// CT pass-through, RNID and the link services the adapters do not carry out.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "korvan/scsi.h"
#include "support/scsi_world.h"

namespace {

using namespace korvan::test;

// Sends CT and link service requests through open adapter handles and checks the status, the
// caller's buffer and the calls that reached the simulated adapter library. SetUp opens the
// handles after the base fixture is ready, and each test has its own response buffer. The size is
// passed by address as room going in and length coming out, so a test that reuses it must set it
// again first.
class LinkServices : public ScsiWorldTest {
  protected:
    void SetUp() override {
        ScsiWorldTest::SetUp();
        open();
    }
    std::array<uint8_t, 96> response{};
    HBA_UINT32 responseSize = response.size();
};

TEST_F(LinkServices, RlsAndRpsAreNotCarriedOut) {
    // A known pattern lets the test show that a refused call writes nothing into the response and
    // leaves the size at 96.
    response.fill(0xAA);
    EXPECT_EQ(KORVAN_SendRLS(adapter0, kPort0, kTargetA, response.data(), &responseSize),
              HBA_STATUS_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(KORVAN_SendRPS(adapter0, kPort0, kTargetA, 1, kTargetA, 0, response.data(), &responseSize),
              HBA_STATUS_ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(std::all_of(response.begin(), response.end(), [](uint8_t b) { return b == 0xAA; }));
    EXPECT_EQ(responseSize, response.size());
    // The same calls on a closed handle give the index error instead, so the handle is judged
    // before the operation is refused.
    KORVAN_CloseAdapter(adapter0);
    EXPECT_EQ(KORVAN_SendRLS(adapter0, kPort0, kTargetA, response.data(), &responseSize),
              HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(KORVAN_SendRPS(adapter0, kPort0, kTargetA, 1, kTargetA, 0, response.data(), &responseSize),
              HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_TRUE(journal().empty());
}

TEST_F(LinkServices, CtRequestsPassByteForByte) {
    // A GID_FT request: CT header, then the FC-4 type.
    std::vector<uint8_t> request{0x01, 0, 0, 0, 0xFC, 0x02, 0, 0, 0x01, 0x71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08};
    std::vector<uint8_t> answer(256, 0);
    EXPECT_EQ(KORVAN_SendCTPassThru(adapter0, request.data(), request.size(), answer.data(), answer.size()),
              HBA_STATUS_OK);
    auto calls = journalOf("SendCTPassThru");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].adapter, 0u);
    // The recorded arguments are the two sizes, 20 bytes of request and 256 of answer, and the
    // recorded buffer must equal the request.
    EXPECT_EQ(calls[0].args, (std::vector<uint64_t>{request.size(), answer.size()}));
    EXPECT_EQ(calls[0].buffers.at(0), request);
    KORVAN_CloseAdapter(adapter1);
    EXPECT_EQ(KORVAN_SendCTPassThru(adapter1, request.data(), request.size(), answer.data(), answer.size()),
              HBA_STATUS_ERROR_ILLEGAL_INDEX);
}

TEST_F(LinkServices, ManagementInformationIsKeptPerAdapter) {
    HBA_MGMTINFO initial{};
    ASSERT_EQ(KORVAN_GetRNIDMgmtInfo(adapter0, &initial), HBA_STATUS_OK);
    const uint8_t node[] = {0x20, 0, 0, 0xe0, 0x8b, 0, 0, 0x01};
    EXPECT_EQ(std::memcmp(initial.wwn.wwn, node, 8), 0) << "the node name until set";

    HBA_MGMTINFO set{};
    // Every field set here differs from zero, so a field lost between set and get shows up in the
    // whole-struct comparison below.
    set.wwn = kPort1;
    set.unittype = 0x0A;
    set.PortId = 3;
    set.NumberOfAttachedNodes = 2;
    set.IPVersion = 1;
    set.UDPPort = 162;
    set.IPAddress[15] = 7;
    set.TopologyDiscoveryFlags = 0x8001;
    ASSERT_EQ(KORVAN_SetRNIDMgmtInfo(adapter0, &set), HBA_STATUS_OK);
    HBA_MGMTINFO got{};
    ASSERT_EQ(KORVAN_GetRNIDMgmtInfo(adapter0, &got), HBA_STATUS_OK);
    EXPECT_EQ(std::memcmp(&got, &set, sizeof got), 0);
    // The second adapter must still read port 0 after 162 was stored for the first, otherwise the
    // two would share one record.
    HBA_MGMTINFO other{};
    ASSERT_EQ(KORVAN_GetRNIDMgmtInfo(adapter1, &other), HBA_STATUS_OK);
    EXPECT_EQ(other.UDPPort, 0);
    EXPECT_EQ(KORVAN_SetRNIDMgmtInfo(adapter0, nullptr), HBA_STATUS_ERROR_ARG);
}

TEST_F(LinkServices, RnidIsAnsweredByTheNodeOrPortNamed) {
    // One target is named once by its port name and once by its node name; both answers must carry
    // the port name of kTargetA from byte 8.
    for (auto [wwn, type] : {std::pair{kTargetA, PORT_WWN},
                             std::pair{wwn({0x50, 0x06, 0x01, 0x60, 0, 0, 0, 0x10}), NODE_WWN}}) {
        // The previous round left 76 here, so the full room is offered again.
        responseSize = response.size();
        ASSERT_EQ(KORVAN_SendRNID(adapter0, wwn, type, response.data(), &responseSize), HBA_STATUS_OK);
        EXPECT_EQ(responseSize, 76u);
        EXPECT_EQ(response[0], 0x02) << "accepted";
        EXPECT_EQ(response[4], 0xDF) << "general topology discovery format";
        EXPECT_EQ(std::memcmp(response.data() + 8, kTargetA.wwn, 8), 0);
    }
    // With room for 10 of the 76 bytes the call still succeeds, and the size reports what was
    // stored, not the full length.
    responseSize = 10;
    ASSERT_EQ(KORVAN_SendRNID(adapter0, kTargetA, PORT_WWN, response.data(), &responseSize), HBA_STATUS_OK);
    EXPECT_EQ(responseSize, 10u) << "cut to the room given";
    responseSize = response.size();
    EXPECT_EQ(KORVAN_SendRNID(adapter0, kNoSuchPort, PORT_WWN, response.data(), &responseSize),
              HBA_STATUS_ERROR_ILLEGAL_WWN);
    auto calls = journalOf("SendRNID");
    ASSERT_FALSE(calls.empty());
    // The unknown name was passed down before it was refused: the last recorded call holds its
    // eight bytes.
    EXPECT_EQ(calls.back().buffers.at(0), std::vector<uint8_t>(kNoSuchPort.wwn, kNoSuchPort.wwn + 8));
}

} // namespace

// The simulated fabric name server, asked directly through CT pass-through.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "pqd/pqd.h"
#include "support/sim_fixture.h"

namespace {

using korvan::test::SimTest;

// Two adapters on one fabric (one port of the second offline), a target
// and a tape behind the first, and a third adapter on a private loop.
std::string twoFabricsWorld() {
    // Only online ports that belong to the fabric are registered. For adapter 0 these are
    // 0x010100, its target 0x010400, the tape 0x020500 and the second adapter's 0x010200. Ports
    // 0x010600 and 0x010300 are offline, the third adapter names no fabric, and the fourth has its
    // link down. Most expected bytes below follow from these ids, so a change here has to be
    // carried through the tests.
    return R"({"adapters": [
      {"model": "A", "node_wwn": "20:00:00:00:00:00:00:01", "node_symbolic_name": "host-a",
       "driver_version": "8.0.16", "pci_id": 1,
       "ports": [{"port_wwn": "10:00:00:00:00:00:00:01", "fabric_name": "10:00:00:05:1e:00:00:01",
                  "port_fc_id": "0x010100",
                  "discovered": [
                    {"node_wwn": "50:00:00:00:00:00:00:10", "port_wwn": "50:00:00:00:00:00:00:11",
                     "port_fc_id": "0x010400", "scsi_target": 0, "luns": [{"lun": 0}]},
                    {"node_wwn": "50:00:00:00:00:00:00:20", "port_wwn": "50:00:00:00:00:00:00:21",
                     "port_fc_id": "0x020500", "fc4_types": [5]},
                    {"node_wwn": "50:00:00:00:00:00:00:30", "port_wwn": "50:00:00:00:00:00:00:31",
                     "port_fc_id": "0x010600", "port_state": "offline"}]}]},
      {"model": "B", "node_wwn": "20:00:00:00:00:00:00:02", "driver_version": "8.0.16", "pci_id": 1,
       "ports": [{"port_wwn": "10:00:00:00:00:00:00:02", "fabric_name": "10:00:00:05:1e:00:00:01",
                  "port_fc_id": "0x010200"},
                 {"port_wwn": "10:00:00:00:00:00:00:12", "fabric_name": "10:00:00:05:1e:00:00:01",
                  "port_fc_id": "0x010300", "port_state": "offline"}]},
      {"model": "C", "node_wwn": "20:00:00:00:00:00:00:03", "driver_version": "8.0.16", "pci_id": 1,
       "ports": [{"port_wwn": "10:00:00:00:00:00:00:03", "port_fc_id": "0x0000e8", "port_type": "nl_port"}]},
      {"model": "D", "node_wwn": "20:00:00:00:00:00:00:04", "driver_version": "8.0.16", "pci_id": 1,
       "ports": [{"port_wwn": "10:00:00:00:00:00:00:04", "port_state": "linkdown"}]}]})";
}

struct Exchange {
    HBA_STATUS status;
    std::vector<uint8_t> response;
    // The response code is big-endian in bytes 8 and 9 of the CT header. A failed exchange leaves
    // the response empty, and at() then throws instead of reading past the end.
    uint16_t code() const { return static_cast<uint16_t>(response.at(8) << 8 | response.at(9)); }
    // Everything after the 16-byte CT header. The response must hold at least that many bytes, so
    // check the status and code first.
    std::vector<uint8_t> payload() const { return {response.begin() + 16, response.end()}; }
};

class SimulatedNameServer : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        start(twoFabricsWorld());
    }
    // Sends one CT request and returns what came back. The header carries the revision in byte 0,
    // the server type and subtype in bytes 4 and 5, and the command big-endian in bytes 8 and 9;
    // the rest stays zero. The defaults form a valid name server request, so a test overrides only
    // the part it wants refused.
    Exchange ask(uint32_t adapter, uint16_t command, std::vector<uint8_t> payload, uint8_t revision = 0x01,
                 uint8_t type = 0xFC, uint32_t room = 1024) {
        std::vector<uint8_t> request(16 + payload.size(), 0);
        request[0] = revision;
        request[4] = type;
        request[5] = 0x02;
        request[8] = static_cast<uint8_t>(command >> 8);
        request[9] = static_cast<uint8_t>(command);
        std::copy(payload.begin(), payload.end(), request.begin() + 16);
        // Filled with 0xEE so that a byte the call did not write cannot pass for an expected zero.
        std::vector<uint8_t> response(room, 0xEE);
        // Holds the room on the way in and the response length on the way out. The vector is then
        // cut to that length, or emptied when the call failed.
        HBA_UINT32 size = room;
        Exchange e;
        e.status = SendCTPassThru(adapter, request.data(), static_cast<HBA_UINT32>(request.size()), response.data(),
                                  &size);
        response.resize(e.status == HBA_STATUS_OK ? size : 0);
        e.response = response;
        return e;
    }
};

constexpr uint16_t kAccept = 0x8002, kReject = 0x8001;
constexpr uint16_t kGidFt = 0x0171, kGpnId = 0x0112, kGnnId = 0x0113, kGffId = 0x011F;

TEST_F(SimulatedNameServer, GidFtListsTheOnlineFcpPortsOfTheFabricWithTheLastMarked) {
    // The payload is a reserved byte, a domain, an area and the FC-4 type. Zero for domain and
    // area means no restriction, and type 0x08 is FCP.
    Exchange e = ask(0, kGidFt, {0, 0, 0, 0x08});
    ASSERT_EQ(e.status, HBA_STATUS_OK);
    ASSERT_EQ(e.code(), kAccept);
    // Own port, its online FCP target, the other adapter's online port.
    const std::vector<uint8_t> expected = {0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x04, 0x00, 0x80, 0x01, 0x02, 0x00};
    // Each entry is a control byte and a three-byte port id, with 0x80 set only in the last. The
    // tape is absent because it registered type 5, not 8.
    EXPECT_EQ(e.payload(), expected);
}

TEST_F(SimulatedNameServer, GidFtHonoursTheDomainScopeAndTheType) {
    // Domain 2 leaves only 0x020500, and domain 1 has no port of type 5. An empty result is a
    // reject with a reason and an explanation, not an accept with an empty list.
    Exchange domain2 = ask(0, kGidFt, {0, 0x02, 0, 0x05});
    ASSERT_EQ(domain2.code(), kAccept);
    EXPECT_EQ(domain2.payload(), (std::vector<uint8_t>{0x80, 0x02, 0x05, 0x00}));
    Exchange none = ask(0, kGidFt, {0, 0x01, 0, 0x05});
    ASSERT_EQ(none.code(), kReject);
    EXPECT_EQ(none.response.at(13), 0x09);
    EXPECT_EQ(none.response.at(14), 0x07) << "FC-4 types not registered";
}

TEST_F(SimulatedNameServer, GpnIdAndGnnIdAnswerWithTheNames) {
    // The port id fills the last three payload bytes. 0x010400 is the target, whose port name ends
    // in 0x11; 0x010200 below is the second adapter's port, answered with that adapter's node
    // name.
    Exchange port = ask(0, kGpnId, {0, 0x01, 0x04, 0x00});
    ASSERT_EQ(port.code(), kAccept);
    EXPECT_EQ(port.payload(), (std::vector<uint8_t>{0x50, 0, 0, 0, 0, 0, 0, 0x11}));
    Exchange node = ask(0, kGnnId, {0, 0x01, 0x02, 0x00});
    ASSERT_EQ(node.code(), kAccept);
    EXPECT_EQ(node.payload(), (std::vector<uint8_t>{0x20, 0, 0, 0, 0, 0, 0, 0x02}));
}

TEST_F(SimulatedNameServer, GffIdTellsTargetsFromInitiators) {
    Exchange target = ask(0, kGffId, {0, 0x01, 0x04, 0x00});
    ASSERT_EQ(target.code(), kAccept);
    ASSERT_EQ(target.payload().size(), 128u);
    // The features are four bits for each of the 256 FC-4 types, 128 bytes in all. Type 8 opens
    // the second word, in its lowest four bits, which is byte 7. There 1 stands for target and 2
    // for initiator.
    EXPECT_EQ(target.payload()[7], 0x01);
    Exchange initiator = ask(0, kGffId, {0, 0x01, 0x01, 0x00});
    EXPECT_EQ(initiator.payload().at(7), 0x02);
}

// The name server answers from the model as it is at each query, also
// after a change that comes between two queries.
struct ChangeCase {
    const char *what;
    // A plain function pointer, so the lambdas in the cases cannot capture anything.
    int (*change)();
    uint8_t area; // of the port asked for: 0x01AA00
    // The state expected after the change. The first query must find the opposite.
    bool registered;
};

class NameServerFollowsTheModel : public SimulatedNameServer, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(NameServerFollowsTheModel, BetweenTwoQueries) {
    const ChangeCase &c = GetParam();
    Exchange before = ask(0, kGpnId, {0, 0x01, c.area, 0x00});
    // Without this check a change that did nothing could still pass, as the port might have been
    // in the final state all along.
    ASSERT_EQ(before.code(), c.registered ? kReject : kAccept) << c.what;
    ASSERT_GE(c.change(), 0) << c.what;
    Exchange after = ask(0, kGpnId, {0, 0x01, c.area, 0x00});
    EXPECT_EQ(after.code(), c.registered ? kAccept : kReject) << c.what;
}

// The area picks the port the change touches: 0x02 is port 0 of adapter 1, whose link goes down,
// and 0x03 is its offline port 1. 0x07 does not exist until the target is added at 0x010700, and
// 0x04 is the first discovered target of adapter 0.
INSTANTIATE_TEST_SUITE_P(
    Changes, NameServerFollowsTheModel,
    ::testing::Values(ChangeCase{"a link going down", [] { return pqdsim_set_link(1, 0, 0); }, 0x02, false},
                      ChangeCase{"a port coming online",
                                 [] { return pqdsim_set_port_state(1, 1, HBA_PORTSTATE_ONLINE); }, 0x03, true},
                      ChangeCase{"a new target",
                                 [] {
                                     return pqdsim_add_target(0, 0, "50:00:00:00:00:00:00:41",
                                                              "50:00:00:00:00:00:00:40", 0x010700);
                                 },
                                 0x07, true},
                      ChangeCase{"a target leaving", [] { return pqdsim_remove_discovered(0, 0, 0); }, 0x04, false}));

struct RejectCase {
    const char *what;
    uint16_t command;
    std::vector<uint8_t> payload;
    uint8_t revision, type, reason, explanation;
};

class NameServerRejects : public SimulatedNameServer, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(NameServerRejects, CarryReasonAndExplanation) {
    const RejectCase &c = GetParam();
    Exchange e = ask(0, c.command, c.payload, c.revision, c.type);
    ASSERT_EQ(e.status, HBA_STATUS_OK) << c.what;
    // A reject is the bare CT header. The pass-through call itself still succeeds, so a caller has
    // to look at the code as well as the status.
    ASSERT_EQ(e.response.size(), 16u) << c.what;
    EXPECT_EQ(e.code(), kReject) << c.what;
    EXPECT_EQ(e.response[13], c.reason) << c.what;
    EXPECT_EQ(e.response[14], c.explanation) << c.what;
}

// The first three ask for ids that exist in the world but are not registered on adapter 0's
// fabric, and all get 0x09 with explanation 0x01. The others are refused for the form of the
// request, and there the explanation stays zero.
INSTANTIATE_TEST_SUITE_P(
    Requests, NameServerRejects,
    ::testing::Values(RejectCase{"offline port", kGpnId, {0, 0x01, 0x06, 0x00}, 1, 0xFC, 0x09, 0x01},
                      RejectCase{"offline own port", kGpnId, {0, 0x01, 0x03, 0x00}, 1, 0xFC, 0x09, 0x01},
                      RejectCase{"port of a private loop", kGnnId, {0, 0, 0, 0xe8}, 1, 0xFC, 0x09, 0x01},
                      RejectCase{"short payload", kGpnId, {0, 0x01}, 1, 0xFC, 0x04, 0x00},
                      RejectCase{"unknown command", 0x0217, {0, 0, 0, 0}, 1, 0xFC, 0x0B, 0x00},
                      RejectCase{"other server", kGpnId, {0, 0x01, 0x04, 0x00}, 1, 0xFA, 0x0B, 0x00},
                      RejectCase{"revision 2", kGpnId, {0, 0x01, 0x04, 0x00}, 2, 0xFC, 0x02, 0x00}));

TEST_F(SimulatedNameServer, PrivateLoopSeesOnlyItself) {
    // The only entry is the adapter's own port, so it also carries the last-entry mark 0x80.
    Exchange e = ask(2, kGidFt, {0, 0, 0, 0x08});
    ASSERT_EQ(e.code(), kAccept);
    EXPECT_EQ(e.payload(), (std::vector<uint8_t>{0x80, 0x00, 0x00, 0xe8}));
}

TEST_F(SimulatedNameServer, AdapterWithoutALoggedInPortCannotAsk) {
    // Here no request goes out at all, so the call fails with an error status instead of returning
    // a reject.
    EXPECT_EQ(ask(3, kGidFt, {0, 0, 0, 0x08}).status, HBA_STATUS_ERROR);
}

TEST_F(SimulatedNameServer, ResponseIsCutToTheRoomGiven) {
    // The full answer is 16 header bytes and three entries of 4, 28 in all. With room for 20 only
    // the first entry fits, and the status is still OK, so the missing 0x80 mark is what shows
    // that the list was cut.
    Exchange e = ask(0, kGidFt, {0, 0, 0, 0x08}, 1, 0xFC, 20);
    ASSERT_EQ(e.status, HBA_STATUS_OK);
    EXPECT_EQ(e.response.size(), 20u);
}

TEST_F(SimulatedNameServer, MalformedCallsAreRefused) {
    std::array<uint8_t, 16> shortRequest{};
    std::array<uint8_t, 64> response{};
    HBA_UINT32 size = response.size();
    // Eight bytes cannot hold the 16-byte CT header. The next call has a full header but no size
    // to read or write, and the last uses an index beyond the four adapters.
    EXPECT_EQ(SendCTPassThru(0, shortRequest.data(), 8, response.data(), &size), HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(SendCTPassThru(0, shortRequest.data(), 16, response.data(), nullptr), HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(SendCTPassThru(9, shortRequest.data(), 16, response.data(), &size), HBA_STATUS_ERROR_ILLEGAL_INDEX);
}

TEST_F(SimulatedNameServer, EveryExchangeCountsAsTrafficOnTheAskingPort) {
    HBA_PORTSTATISTICS before{}, after{};
    ASSERT_EQ(GetPortStatistics(0, 0, &before), HBA_STATUS_OK);
    // The answer is dropped on purpose, as only the counters of adapter 0's port matter. One
    // exchange adds exactly one frame each way.
    ask(0, kGpnId, {0, 0x01, 0x04, 0x00});
    ASSERT_EQ(GetPortStatistics(0, 0, &after), HBA_STATUS_OK);
    EXPECT_EQ(after.TxFrames, before.TxFrames + 1);
    EXPECT_EQ(after.RxFrames, before.RxFrames + 1);
    EXPECT_GT(after.RxWords, before.RxWords);
}

} // namespace

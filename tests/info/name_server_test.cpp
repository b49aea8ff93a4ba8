/*
 * Tests the symbolic-name queries, getSymPortName and getSymNodeName, down to the bytes they send.
 * The simulated fabric answers from the name-server records in fabricWorld(), and the journal
 * keeps each request so that a test can compare it with the expected one. The name buffer starts
 * out filled with 'x', which separates a failure that left it alone from one that cleared it. Both
 * queries return 0 for a name and 1 for a failure. The pass-through wrapper below them and
 * ReverseInteger are tested directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "korvan/info.h"
#include "support/sim_fixture.h"

namespace {

using korvan::test::journalOf;
using korvan::test::SimTest;

// The longest name that fits: with its terminator it takes up 256 bytes.
const std::string kLongName(255, 'n');

// One adapter on a fabric with remote ports whose name-server records
// differ: a name, no name registered, an empty name, a 255-character name.
std::string fabricWorld() {
    return R"({"adapters": [{
      "model": "KV8200", "node_wwn": "20:00:00:e0:8b:00:00:01", "node_symbolic_name": "host-a",
      "driver_version": "8.0.16", "pci_id": "0xF7001AC7",
      "ports": [{
        "port_wwn": "10:00:00:e0:8b:00:00:01", "fabric_name": "10:00:00:05:1e:00:00:01",
        "port_fc_id": "0x010203", "symbolic_name": "port-zero",
        "discovered": [
          {"node_wwn": "50:00:00:00:00:00:04:00", "port_wwn": "50:00:00:00:00:00:04:01",
           "port_fc_id": "0x010400", "symbolic_name": "ARRAY port", "node_symbolic_name": "ARRAY"},
          {"node_wwn": "50:00:00:00:00:00:05:00", "port_wwn": "50:00:00:00:00:00:05:01",
           "port_fc_id": "0x010500"},
          {"node_wwn": "50:00:00:00:00:00:06:00", "port_wwn": "50:00:00:00:00:00:06:01",
           "port_fc_id": "0x010600", "symbolic_name": "", "node_symbolic_name": ""},
          {"node_wwn": "50:00:00:00:00:00:07:00", "port_wwn": "50:00:00:00:00:00:07:01",
           "port_fc_id": "0x010700", "symbolic_name": ")" +
           kLongName + R"("}]}]}]})";
}

class NameServer : public SimTest {
  protected:
    // The fill comes last and the journal is cleared after the start, so what a test finds in
    // either comes from its own calls.
    void SetUp() override {
        SimTest::SetUp();
        start(fabricWorld());
        pqdsim_journal_clear();
        name.fill('x');
    }
    // The first buffer of a journal entry is the request. The explicit empty result keeps back()
    // from being called on an empty list after the failed expectation.
    std::vector<uint8_t> lastRequest() {
        auto sent = journalOf("SendCTPassThru");
        EXPECT_FALSE(sent.empty());
        return sent.empty() ? std::vector<uint8_t>{} : sent.back().buffers.at(0);
    }
    // Bounded by the buffer size, because a buffer still full of 'x' has no terminator.
    std::string text() const { return std::string(name.data(), strnlen(name.data(), name.size())); }
    bool untouched() const {
        return std::all_of(name.begin(), name.end(), [](char c) { return c == 'x'; });
    }
    bool allZero() const {
        return std::all_of(name.begin(), name.end(), [](char c) { return c == 0; });
    }
    std::array<char, KORVAN_SYMBOLIC_NAME_SIZE> name{};
};

// A 16-byte header with command 0x0118 at bytes 8 and 9, then four bytes of payload: a zero and
// the identifier, so 0x010203 goes out as 00 01 02 03.
TEST_F(NameServer, PortQueryIsA20ByteGspnIdWithThePortIdentifierMostSignificantFirst) {
    ASSERT_EQ(getSymPortName(0, name.data(), 0x010203), 0);
    const std::vector<uint8_t> expected = {0x01, 0, 0, 0, 0xFC, 0x02, 0, 0, 0x01, 0x18,
                                           0,    0, 0, 0, 0,    0,    0, 0x01, 0x02, 0x03};
    EXPECT_EQ(lastRequest(), expected);
    auto sent = journalOf("SendCTPassThru");
    EXPECT_EQ(sent.back().args.at(0), 20u);
    EXPECT_EQ(sent.back().args.at(1), 320u) << "the response buffer is offered whole";
    EXPECT_EQ(text(), "port-zero");
}

// The same header with command 0x0139, followed by the eight bytes of the node name, which makes
// 16 + 8 = 24.
TEST_F(NameServer, NodeQueryIsA24ByteGsnnNnWithTheNodeNameInStoredOrder) {
    HBA_WWN node = {{0x20, 0x00, 0x00, 0xe0, 0x8b, 0x00, 0x00, 0x01}};
    ASSERT_EQ(getSymNodeName(0, name.data(), &node), 0);
    const std::vector<uint8_t> expected = {0x01, 0, 0, 0, 0xFC, 0x02, 0, 0, 0x01, 0x39, 0, 0,
                                           0,    0, 0, 0, 0x20, 0x00, 0x00, 0xe0, 0x8b, 0x00, 0x00, 0x01};
    EXPECT_EQ(lastRequest(), expected);
    EXPECT_EQ(text(), "host-a");
}

// The three rejects can share one buffer, because each must leave the 'x' fill as it found it.
TEST_F(NameServer, RejectLeavesTheNameBufferAsItWas) {
    EXPECT_EQ(getSymPortName(0, name.data(), 0x010500), 1) << "no name registered";
    EXPECT_TRUE(untouched());
    EXPECT_EQ(getSymPortName(0, name.data(), 0x0A0B0C), 1) << "no such port";
    EXPECT_TRUE(untouched());
    HBA_WWN unknown = {{0x50, 0, 0, 0, 0, 0, 0x05, 0x00}};
    EXPECT_EQ(getSymNodeName(0, name.data(), &unknown), 1);
    EXPECT_TRUE(untouched());
}

// Unlike a reject, this overwrites the buffer and still returns 1. A caller has to go by the
// return value, not by whether the buffer changed.
TEST_F(NameServer, AcceptOfAnEmptyNameFailsWithAnAllZeroBuffer) {
    EXPECT_EQ(getSymPortName(0, name.data(), 0x010600), 1);
    EXPECT_TRUE(allZero());
}

TEST_F(NameServer, LongestNameComesBackWholeAndTerminated) {
    ASSERT_EQ(getSymPortName(0, name.data(), 0x010700), 0);
    EXPECT_EQ(text(), kLongName);
    EXPECT_EQ(name[255], '\0');
}

// Port 0x010400 has a name registered, so the result 1 can come only from the injected failure.
TEST_F(NameServer, PassThroughFailureLeavesTheNameBufferAsItWas) {
    pqdsim_fail_call("SendCTPassThru", 1, HBA_STATUS_ERROR);
    EXPECT_EQ(getSymPortName(0, name.data(), 0x010400), 1);
    EXPECT_TRUE(untouched());
}

// The wrapper's status tells only that the exchange took place. It is HBA_STATUS_OK here even
// though the name server refuses the request; the refusal, 0x8001, is in bytes 8 and 9 of the
// response.
TEST_F(NameServer, WrapperPassesRequestAndResponseThrough) {
    std::array<uint8_t, 16> request = {0x01, 0, 0, 0, 0xFC, 0x02, 0, 0, 0x01, 0x71};
    std::array<uint8_t, 64> response{};
    EXPECT_EQ(qsxSendCTPassThru(0, request.data(), 16, response.data(), response.size()), HBA_STATUS_OK);
    EXPECT_EQ(response[8], 0x80);
    EXPECT_EQ(response[9], 0x01) << "GID_FT without its payload is rejected";
}

// Whatever the name suggests, the bytes keep their order: 1, 2, 3, 4 arrives as 1, 2, 3, 4.
TEST(ReverseInteger, CopiesInTheSameOrder) {
    const uint8_t from[4] = {1, 2, 3, 4};
    uint8_t to[4] = {};
    ReverseInteger(from, to, 4);
    EXPECT_EQ(std::memcmp(from, to, 4), 0);
}

} // namespace

/*
 * Checks the fields that KORVAN_GetAdapterAttributes works out instead of copying, such as the
 * node name, the serial number and the model suffix. A test describes its adapters as JSON, starts
 * the simulator with it, opens an adapter by its generated name and compares the returned record.
 * The journal of simulated library calls shows which queries were sent or avoided. Injected
 * failures are armed after the open, so that they hit the tested call and not the queries of the
 * start.
 */
#include <gtest/gtest.h>

#include <string>

#include "korvan/info.h"
#include "support/sim_fixture.h"

namespace {

using korvan::test::journalOf;
using korvan::test::SimTest;

struct AdapterWorld {
    // Holds a whole JSON member with its trailing comma, so an empty string removes the member and
    // the document still parses.
    std::string serial = R"("serial_number": "SN1",)";
    std::string portState = "online";
    std::string portType = "n_port";
    std::string portWwn = "20:00:00:11:22:33:44:55";
    std::string driver = "8.2.0.30";

    std::string json() const {
        return R"({"adapters": [{"model": "KV8200", )" + serial + R"(
          "node_wwn": "20:00:00:e0:8b:00:00:01", "node_symbolic_name": "host-a",
          "driver_version": ")" + driver + R"(", "pci_id": "0xF7001AC7",
          "ports": [{"port_wwn": ")" + portWwn + R"(", "fabric_name": "10:00:00:05:1e:00:00:01",
                     "port_fc_id": "0x010200", "port_state": ")" + portState + R"(",
                     "port_type": ")" + portType + R"("}]}]})";
    }
};

class AdapterAttributes : public SimTest {
  protected:
    // Returns void because ASSERT_NE needs a function without a return value. Clearing the journal
    // last keeps the calls of the start out of later counts.
    void open(const AdapterWorld &w) {
        start(w.json());
        handle = KORVAN_OpenAdapter(const_cast<char *>("Korvan-KV8200-1"));
        ASSERT_NE(handle, 0u);
        pqdsim_journal_clear();
    }
    HBA_ADAPTERATTRIBUTES get(HBA_STATUS expected = HBA_STATUS_OK) {
        HBA_ADAPTERATTRIBUTES a{};
        EXPECT_EQ(KORVAN_GetAdapterAttributes(handle, &a), expected);
        return a;
    }
    HBA_HANDLE handle = 0;
};

struct NodeNameCase {
    const char *state, *type;
    const char *expected;
    bool asked; // whether the name server was asked
};

class NodeSymbolicName : public AdapterAttributes, public ::testing::WithParamInterface<NodeNameCase> {};

// Port 0 must be neither offline nor linkdown, and its type must be n_port or nl_port, before the
// name server is asked. Otherwise the name stays empty, but the call still returns HBA_STATUS_OK.
TEST_P(NodeSymbolicName, ComesFromTheNameServerOnlyForAnAttachedPortZero) {
    AdapterWorld w;
    w.portState = GetParam().state;
    w.portType = GetParam().type;
    open(w);
    HBA_ADAPTERATTRIBUTES a = get();
    EXPECT_STREQ(a.NodeSymbolicName, GetParam().expected);
    EXPECT_EQ(journalOf("SendCTPassThru").size(), GetParam().asked ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    PortZero, NodeSymbolicName,
    ::testing::Values(NodeNameCase{"online", "n_port", "host-a", true},
                      NodeNameCase{"online", "nl_port", "host-a", true},
                      NodeNameCase{"offline", "n_port", "", false},
                      NodeNameCase{"linkdown", "nl_port", "", false},
                      NodeNameCase{"online", "f_port", "", false}, NodeNameCase{"online", "ptp", "", false},
                      // Asked, but a port that is not online has no fabric to answer.
                      NodeNameCase{"bypassed", "n_port", "", true}));

TEST_F(AdapterAttributes, StaleDataEmptiesTheNodeNameOfAnOnlinePort) {
    open(AdapterWorld{});
    ASSERT_EQ(pqdsim_set_port_state(0, 0, HBA_PORTSTATE_ONLINE), 0); // a change, the port stays online
    HBA_ADAPTERATTRIBUTES a = get();
    EXPECT_STREQ(a.NodeSymbolicName, "");
    // Stale port data stops the lookup before a query goes out, while the call itself succeeds.
    EXPECT_TRUE(journalOf("SendCTPassThru").empty());
    KORVAN_RefreshInformation(handle);
    EXPECT_STREQ(get().NodeSymbolicName, "host-a");
}

TEST_F(AdapterAttributes, EmptySerialNumberIsMadeFromPortZeroWwn) {
    AdapterWorld w;
    w.serial = "";
    open(w);
    // Bytes 2 to 7 of the WWN 20:00:00:11:22:33:44:55 are 00 11 22 33 44 55, written as twelve hex
    // digits.
    EXPECT_STREQ(get().SerialNumber, "001122334455");
}

TEST_F(AdapterAttributes, SerialNumberTheAdapterGivesStands) {
    open(AdapterWorld{});
    EXPECT_STREQ(get().SerialNumber, "SN1");
}

TEST_F(AdapterAttributes, FailedPortZeroQueryMakesTheSerialFromAZeroWwn) {
    AdapterWorld w;
    w.serial = "";
    open(w);
    // Port 0 supplies the WWN for the serial number. With its query failed the WWN stays zero, so
    // six zero bytes become twelve zeros, and the error does not show in the caller's status.
    pqdsim_fail_call("GetAdapterPortAttributes", 1, HBA_STATUS_ERROR);
    HBA_ADAPTERATTRIBUTES a = get();
    EXPECT_STREQ(a.SerialNumber, "000000000000");
    EXPECT_STREQ(a.NodeSymbolicName, "");
}

TEST_F(AdapterAttributes, DriverVersionCarriesTheLibraryVersion) {
    open(AdapterWorld{});
    EXPECT_STREQ(get().DriverVersion, "8.2.0.30; HBAAPI(I) v2.3.b, 07-12-10");
}

TEST_F(AdapterAttributes, FailingLibraryLeavesTheSnapshotAndItsStatus) {
    open(AdapterWorld{});
    pqdsim_fail_call("GetAdapterAttributes", 1, HBA_STATUS_ERROR_BUSY);
    HBA_ADAPTERATTRIBUTES a = get(HBA_STATUS_ERROR_BUSY);
    // The snapshot's vendor id and serial suffix, from bytes 2..4 and 5..7
    // of port 0's WWN 20:00:00:11:22:33:44:55.
    EXPECT_EQ(a.VendorSpecificID, 0x001122u);
    // On this path the suffix 334455 is appended although the adapter gave SN1; when the library
    // call succeeds, the serial number stays SN1.
    EXPECT_STREQ(a.SerialNumber, "SN1334455");
    EXPECT_STREQ(a.NodeSymbolicName, "host-a");
    EXPECT_STREQ(a.DriverVersion, "8.2.0.30; HBAAPI(I) v2.3.b, 07-12-10");
}

TEST_F(AdapterAttributes, BadHandleAndMissingRecordAreRefused) {
    open(AdapterWorld{});
    HBA_ADAPTERATTRIBUTES a{};
    // Handle and record pointer are checked before the library is called, as the empty journal
    // confirms. A closed handle gets the same status as a wrong one.
    EXPECT_EQ(KORVAN_GetAdapterAttributes(handle + 1, &a), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(KORVAN_GetAdapterAttributes(handle, nullptr), HBA_STATUS_ERROR_ARG);
    KORVAN_CloseAdapter(handle);
    EXPECT_EQ(KORVAN_GetAdapterAttributes(handle, &a), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_TRUE(journalOf("GetAdapterAttributes").empty());
}

} // namespace

namespace {

struct DualCase {
    const char *what;
    const char *pciIds[2]; // the second adapter: null for none
    uint32_t functions[2];
    uint32_t sramSize;
    const char *model;
    const char *expected;
};

// Two adapter functions on bus 5 device 0; the first is asked.
std::string boardWorld(const DualCase &c) {
    auto adapter = [&](int i) {
        return std::string(R"({"model": ")") + c.model + R"(", "serial_number": "S",
          "node_wwn": "20:00:00:e0:8b:00:00:0)" + std::to_string(i + 1) + R"(",
          "driver_version": "8.2.0.30", "pci_id": ")" + c.pciIds[i] + R"(",
          "pci_bus": 5, "pci_device": 0, "pci_function": )" + std::to_string(c.functions[i]) + R"(,
          "firmware": {"max_sram_size": [)" + std::to_string(c.sramSize) + R"(, 0]},
          "ports": [{"port_wwn": "10:00:00:e0:8b:00:00:0)" + std::to_string(i + 1) + R"("}]})";
    };
    std::string json = R"({"adapters": [)" + adapter(0);
    // The lambda must not run for a null id: appending a null char pointer to a std::string is
    // undefined.
    if (c.pciIds[1])
        json += ", " + adapter(1);
    return json + "]}";
}

class DualChannelModel : public SimTest, public ::testing::WithParamInterface<DualCase> {};

TEST_P(DualChannelModel, GetsTheSuffixByFamily) {
    const DualCase &c = GetParam();
    start(boardWorld(c));
    std::string name = "Korvan-" + std::string(c.model) + "-1";
    HBA_HANDLE h = KORVAN_OpenAdapter(name.data());
    ASSERT_NE(h, 0u) << c.what;
    HBA_ADAPTERATTRIBUTES a{};
    ASSERT_EQ(KORVAN_GetAdapterAttributes(h, &a), HBA_STATUS_OK) << c.what;
    EXPECT_STREQ(a.Model, c.expected) << c.what;
}

// F980 gets DC from the SRAM size 0x7FFFC. FA00 and F0A5 get it when another adapter has the same
// PCI id but a different function, and the opened one may be the higher function, as in {1, 0}. A
// model ending in DC is kept, but DC alone does not count as suffixed and becomes DCDC.
INSTANTIATE_TEST_SUITE_P(
    Boards, DualChannelModel,
    ::testing::Values(
        DualCase{"F980 with the dual-channel SRAM size", {"0xF9801AC7", nullptr}, {0, 0}, 0x7FFFC, "KV98", "KV98DC"},
        DualCase{"F980 with another SRAM size", {"0xF9801AC7", nullptr}, {0, 0}, 0x3FFFC, "KV98", "KV98"},
        DualCase{"FA00 with a sibling function", {"0xFA001AC7", "0xFA001AC7"}, {0, 1}, 0, "KV94", "KV94DC"},
        DualCase{"F0A5 with a sibling function", {"0xF0A51AC7", "0xF0A51AC7"}, {1, 0}, 0, "KV95", "KV95DC"},
        DualCase{"FA00 sibling of the same function", {"0xFA001AC7", "0xFA001AC7"}, {0, 0}, 0, "KV94", "KV94"},
        DualCase{"FA00 sibling of another board", {"0xFA001AC7", "0xFA011AC7"}, {0, 1}, 0, "KV94", "KV94"},
        DualCase{"FA00 alone", {"0xFA001AC7", nullptr}, {0, 0}, 0, "KV94", "KV94"},
        DualCase{"F980 is never judged by siblings", {"0xF9801AC7", "0xF9801AC7"}, {0, 1}, 0, "KV98", "KV98"},
        DualCase{"a model already ending in DC", {"0xFA001AC7", "0xFA001AC7"}, {0, 1}, 0, "KV94DC", "KV94DC"},
        DualCase{"a model of exactly DC", {"0xFA001AC7", "0xFA001AC7"}, {0, 1}, 0, "DC", "DCDC"}));

class DualChannelSteps : public SimTest {};

TEST_F(DualChannelSteps, ModelEndingInDcAsksTheAdapterNothing) {
    DualCase c{"", {"0xFA001AC7", "0xFA001AC7"}, {0, 1}, 0, "KV94DC", ""};
    start(boardWorld(c));
    HBA_HANDLE h = KORVAN_OpenAdapter(const_cast<char *>("Korvan-KV94DC-1"));
    pqdsim_journal_clear();
    HBA_ADAPTERATTRIBUTES a{};
    ASSERT_EQ(KORVAN_GetAdapterAttributes(h, &a), HBA_STATUS_OK);
    EXPECT_TRUE(journalOf("IssueMbox").empty());
}

TEST_F(DualChannelSteps, FailedSramQueryGivesNoSuffix) {
    DualCase c{"", {"0xF9801AC7", nullptr}, {0, 0}, 0x7FFFC, "KV98", ""};
    start(boardWorld(c));
    HBA_HANDLE h = KORVAN_OpenAdapter(const_cast<char *>("Korvan-KV98-1"));
    // This SRAM size would give KV98DC, as in the table. With the mailbox command failed the size
    // is unknown, so the model stays KV98 and the call still succeeds.
    pqdsim_fail_mailbox(0, 0x17, 1, 0x0004, 0);
    HBA_ADAPTERATTRIBUTES a{};
    ASSERT_EQ(KORVAN_GetAdapterAttributes(h, &a), HBA_STATUS_OK);
    EXPECT_STREQ(a.Model, "KV98");
}

TEST_F(DualChannelSteps, ModelWithoutRoomKeepsItsText) {
    // 255 characters and the terminating null fill the 256-byte Model field, so DC has no room and
    // the text must stay whole.
    std::string model(255, 'M');
    // The case keeps a bare pointer into model, so model must outlive c.
    DualCase c{"", {"0xFA001AC7", "0xFA001AC7"}, {0, 1}, 0, model.c_str(), ""};
    start(boardWorld(c));
    HBA_HANDLE h = KORVAN_OpenAdapter(sniaAdapters[0].adapterName);
    ASSERT_NE(h, 0u);
    HBA_ADAPTERATTRIBUTES a{};
    ASSERT_EQ(KORVAN_GetAdapterAttributes(h, &a), HBA_STATUS_OK);
    EXPECT_EQ(std::string(a.Model), model);
}

// The sibling is looked for in the adapter table as it stands at each call,
// not as it stood at the start.
TEST_F(DualChannelSteps, SuffixFollowsTheAdapterTableAfterTheStart) {
    DualCase c{"", {"0xFA001AC7", "0xFA001AC7"}, {0, 0}, 0, "KV94", ""};
    start(boardWorld(c));
    HBA_HANDLE h = KORVAN_OpenAdapter(const_cast<char *>("Korvan-KV94-1"));
    ASSERT_NE(h, 0u);
    auto model = [&] {
        HBA_ADAPTERATTRIBUTES a{};
        EXPECT_EQ(KORVAN_GetAdapterAttributes(h, &a), HBA_STATUS_OK);
        return std::string(a.Model);
    };
    EXPECT_EQ(model(), "KV94");
    const uint32_t sameFunction = adapters[1].pciDevFn;
    // Both adapters begin as function 0. Setting the lowest bit makes the second one function 1
    // and so a sibling; putting the old value back takes the suffix away again.
    adapters[1].pciDevFn = sameFunction | 1;
    EXPECT_EQ(model(), "KV94DC");
    adapters[1].pciDevFn = sameFunction;
    EXPECT_EQ(model(), "KV94");
}

} // namespace

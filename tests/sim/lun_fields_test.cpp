// The world description's LUNs, persistent bindings and RNID records: what
// they accept and every refusal, naming the field.
#include <gtest/gtest.h>

#include <string>

#include "pqd/pqd.h"
#include "support/sim_fixture.h"

namespace {

using korvan::test::SimTest;

// One adapter whose port discovered one target; `target` is spliced into
// the target's object, `adapter` into the adapter's.
std::string worldWith(const std::string &target, const std::string &adapter = "") {
    // The adapter text is followed directly by "ports" and must end with its own comma. The target
    // text closes its object and must not. Either mistake gives broken JSON instead of the field
    // error a case is after.
    return R"({"adapters": [{"model": "M", "node_wwn": "20:00:00:00:00:00:00:01", "driver_version": "8.0.16",
        "pci_id": 1, )" +
           adapter + R"( "ports": [{"port_wwn": "10:00:00:00:00:00:00:01", "discovered": [
        {"node_wwn": "50:00:00:00:00:00:00:01", "port_wwn": "50:00:00:00:00:00:00:02", "scsi_target": 0, )" +
           target + "}]}]}]}";
}

struct BadField {
    std::string target;
    // Looked up as a substring right after "w.json: adapters[0].", so a case may stop at the field
    // name or go on into the message, as "missing" and "does not address lun 4" do.
    const char *path;
    std::string adapter = "";
};

class BadLunFields : public ::testing::TestWithParam<BadField> {
  protected:
    // This fixture does not derive from SimTest, so it has to reset the simulator itself to keep a
    // refused world from reaching the next test.
    void TearDown() override { pqdsim_reset(); }
};

TEST_P(BadLunFields, AreRefusedWithTheirPath) {
    std::string json = worldWith(GetParam().target, GetParam().adapter);
    ASSERT_NE(pqdsim_load_world(json.c_str(), "w.json"), 0);
    char error[512];
    pqdsim_last_error(error, sizeof error);
    EXPECT_NE(std::string(error).find(std::string("w.json: adapters[0].") + GetParam().path), std::string::npos)
        << error;
}

// Many cases sit just past a limit: a vendor of 9 characters where INQUIRY has 8, a revision of 5
// where it has 4, and UDP port 65536 where 65535 is the highest. The raw strings leave \t for the
// JSON parser, which turns it into a real tab. An fcp_lun of 00:05 followed by zeros means LUN 5,
// so it contradicts "lun": 4 and duplicates "lun": 5.
INSTANTIATE_TEST_SUITE_P(
    Fields, BadLunFields,
    ::testing::Values(
        BadField{R"("luns": [{}])", "ports[0].discovered[0].luns[0].lun: missing"},
        BadField{R"("luns": [{"fcp_lun": "00:05"}])", "ports[0].discovered[0].luns[0].fcp_lun"},
        BadField{R"("luns": [{"fcp_lun": "00:05:00:00:00:00:00:0g"}])", "ports[0].discovered[0].luns[0].fcp_lun"},
        BadField{R"("luns": [{"lun": 4, "fcp_lun": "00:05:00:00:00:00:00:00"}])",
                 "ports[0].discovered[0].luns[0].fcp_lun: does not address lun 4"},
        BadField{R"("luns": [{"lun": 5}, {"fcp_lun": "00:05:00:00:00:00:00:00"}])",
                 "ports[0].discovered[0].luns[1]: the same LUN as luns[0]"},
        BadField{R"("luns": [{"lun": 0, "vendor": "NINECHARS"}])", "ports[0].discovered[0].luns[0].vendor"},
        BadField{R"("luns": [{"lun": 0, "product": "tab\there"}])", "ports[0].discovered[0].luns[0].product"},
        BadField{R"("luns": [{"lun": 0, "revision": "12345"}])", "ports[0].discovered[0].luns[0].revision"},
        BadField{R"("luns": [{"lun": 0, "serial_number": ")" + std::string(65, 'S') + R"("}])",
                 "ports[0].discovered[0].luns[0].serial_number"},
        BadField{R"("luns": [{"lun": 0, "device_id": "60:00:00:00:00:00:00:01"}])",
                 "ports[0].discovered[0].luns[0].device_id"},
        BadField{R"("luns": [{"lun": 0, "device_id": "10:00:00:00:00:00:00:01"}])",
                 "ports[0].discovered[0].luns[0].device_id"},
        BadField{R"("luns": [{"lun": 0, "blocks": 0}])", "ports[0].discovered[0].luns[0].blocks"},
        BadField{R"("luns": [{"lun": 0, "block_size": 0}])", "ports[0].discovered[0].luns[0].block_size"},
        BadField{R"("luns": [{"lun": 0, "attached": "no"}])", "ports[0].discovered[0].luns[0].attached"},
        BadField{R"("binding": "alias")", "ports[0].discovered[0].binding"},
        BadField{R"("binding": 3)", "ports[0].discovered[0].binding"},
        BadField{R"("rnid": {"udp_port": 65536})", "ports[0].discovered[0].rnid.udp_port"},
        BadField{R"("rnid": {"ip_address": "7f:00:00:01"})", "ports[0].discovered[0].rnid.ip_address"},
        BadField{R"("binding": "none")", "rnid.wwn", R"("rnid": {"wwn": "20:00"},)"}));

class LunFields : public SimTest {};

TEST_F(LunFields, FcpLunAndOsNumberDeriveFromEachOther) {
    // The number sits in the top two bytes of the eight-byte FCP LUN: 16684 is 0x412c and gives
    // 0x412c000000000000, 7000 is 0x1b58, and 00:07 reads back as 7. The third LUN states both
    // forms, which is accepted because they agree.
    start(worldWith(R"("luns": [{"lun": 16684}, {"fcp_lun": "00:07:00:00:00:00:00:00"}, {"lun": 7000,
        "fcp_lun": "1b:58:00:00:00:00:00:00", "device_type": "tape"}])"));
    // The structure ends in a one-element entry array. The extra array elements only provide the
    // storage into which entries two and three run.
    HBA_FCPTARGETMAPPING mapping[4]{};
    // On input this is the room for entries, on return the number of them, so it must be set
    // before the call.
    mapping->NumberOfEntries = 3;
    ASSERT_EQ(GetFcpTargetMapping(0, mapping), HBA_STATUS_OK);
    ASSERT_EQ(mapping->NumberOfEntries, 3u);
    const HBA_FCPSCSIENTRY *e = mapping->entry;
    EXPECT_EQ(uint64_t(e[0].FcpId.FcpLun), 0x412c000000000000u);
    EXPECT_EQ(e[1].ScsiId.ScsiOSLun, 7u);
    EXPECT_EQ(uint64_t(e[2].FcpId.FcpLun), 0x1b58000000000000u);
}

} // namespace

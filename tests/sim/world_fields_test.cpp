// Refusals of the world description's port counters, LUN device types and
// name-server records, each naming the field.
#include <gtest/gtest.h>

#include <string>

#include "support/sim_fixture.h"

namespace {

struct BadField {
    std::string port; // spliced into the adapter's only port
    const char *path; // the field the refusal must name
};

std::string worldWithPort(const std::string &port) {
    return std::string(R"({"adapters": [{"model": "M", "node_wwn": "20:00:00:00:00:00:00:01",
        "driver_version": "8.0.16", "pci_id": 1, "ports": [{"port_wwn": "10:00:00:00:00:00:00:01", )") +
           port + "}]}]}";
}

class BadWorldFields : public ::testing::TestWithParam<BadField> {
  protected:
    void TearDown() override { pqdsim_reset(); }
};

TEST_P(BadWorldFields, AreRefusedWithTheirPath) {
    std::string json = worldWithPort(GetParam().port);
    ASSERT_NE(pqdsim_load_world(json.c_str(), "w.json"), 0);
    char error[512];
    pqdsim_last_error(error, sizeof error);
    EXPECT_NE(std::string(error).find(std::string("w.json: ") + GetParam().path), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, BadWorldFields,
    ::testing::Values(
        BadField{R"("statistics": {"tx_frames": -1})", "adapters[0].ports[0].statistics.tx_frames"},
        BadField{R"("statistics": {"rx_words": "many"})", "adapters[0].ports[0].statistics.rx_words"},
        BadField{R"("statistics": [])", "adapters[0].ports[0].statistics"},
        BadField{R"("symbolic_name": 5)", "adapters[0].ports[0].symbolic_name"},
        BadField{R"("discovered": [{"node_wwn": "50:00:00:00:00:00:00:01", "port_wwn": "50:00:00:00:00:00:00:02",
                   "luns": [{"lun": 0, "device_type": "printer"}]}])",
                 "adapters[0].ports[0].discovered[0].luns[0].device_type"},
        BadField{R"("discovered": [{"node_wwn": "50:00:00:00:00:00:00:01", "port_wwn": "50:00:00:00:00:00:00:02",
                   "luns": [{"lun": 0, "device_type": 32}]}])",
                 "adapters[0].ports[0].discovered[0].luns[0].device_type"},
        BadField{R"("discovered": [{"node_wwn": "50:00:00:00:00:00:00:01", "port_wwn": "50:00:00:00:00:00:00:02",
                   "node_symbolic_name": ")" + std::string(256, 'x') + R"("}])",
                 "adapters[0].ports[0].discovered[0].node_symbolic_name"}));

} // namespace

// Refusals of the world description's port counters, LUN device types and
// name-server records, each naming the field; the SCSI hosts of the ports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pqd/pqd.h"
#include "support/sim_fixture.h"

namespace {

struct BadField {
    // One or more JSON members without a trailing comma.
    std::string port; // spliced into the adapter's only port
    const char *path; // the field the refusal must name
};

// Everything around the spliced text is acceptable, so a refusal can be blamed on that text. It
// follows a comma, so an empty string would make the JSON itself invalid and the error would name
// no field.
std::string worldWithPort(const std::string &port) {
    return std::string(R"({"adapters": [{"model": "M", "node_wwn": "20:00:00:00:00:00:00:01",
        "driver_version": "8.0.16", "pci_id": 1, "ports": [{"port_wwn": "10:00:00:00:00:00:00:01", )") +
           port + "}]}]}";
}

class BadWorldFields : public ::testing::TestWithParam<BadField> {
  protected:
    // The loaded world belongs to the whole process, so a refused one must not stay behind for the
    // next test.
    void TearDown() override { pqdsim_reset(); }
};

TEST_P(BadWorldFields, AreRefusedWithTheirPath) {
    std::string json = worldWithPort(GetParam().port);
    // The world comes from memory; the second argument is the name the error message puts before
    // the field.
    ASSERT_NE(pqdsim_load_world(json.c_str(), "w.json"), 0);
    char error[512];
    pqdsim_last_error(error, sizeof error);
    // Name and path are searched as one piece, so the path must follow the name directly and start
    // at the adapters list.
    EXPECT_NE(std::string(error).find(std::string("w.json: ") + GetParam().path), std::string::npos) << error;
}

// Several values lie just past a limit: 65536 needs a 17th bit, device type 32 is one above the
// largest value of SCSI's five-bit field, and a name of 256 characters is one longer than a length
// byte can count. The others have the wrong JSON type, a negative count or an unknown word.
INSTANTIATE_TEST_SUITE_P(
    Fields, BadWorldFields,
    ::testing::Values(
        BadField{R"("statistics": {"tx_frames": -1})", "adapters[0].ports[0].statistics.tx_frames"},
        BadField{R"("statistics": {"rx_words": "many"})", "adapters[0].ports[0].statistics.rx_words"},
        BadField{R"("statistics": [])", "adapters[0].ports[0].statistics"},
        BadField{R"("symbolic_name": 5)", "adapters[0].ports[0].symbolic_name"},
        BadField{R"("scsi_host": 65536)", "adapters[0].ports[0].scsi_host"},
        BadField{R"("discovered": [{"node_wwn": "50:00:00:00:00:00:00:01", "port_wwn": "50:00:00:00:00:00:00:02",
                   "luns": [{"lun": 0, "device_type": "printer"}]}])",
                 "adapters[0].ports[0].discovered[0].luns[0].device_type"},
        BadField{R"("discovered": [{"node_wwn": "50:00:00:00:00:00:00:01", "port_wwn": "50:00:00:00:00:00:00:02",
                   "luns": [{"lun": 0, "device_type": 32}]}])",
                 "adapters[0].ports[0].discovered[0].luns[0].device_type"},
        BadField{R"("discovered": [{"node_wwn": "50:00:00:00:00:00:00:01", "port_wwn": "50:00:00:00:00:00:00:02",
                   "node_symbolic_name": ")" + std::string(256, 'x') + R"("}])",
                 "adapters[0].ports[0].discovered[0].node_symbolic_name"}));

// Each port is a SCSI host of its own: by default they count the ports of
// the world in order; an adapter's scsi_host is its first port's, and a
// port may name its own.
class ScsiHosts : public korvan::test::SimTest {};

// Adapter A's ports count 0 and 1 and B's port goes on with 2. C names 9 for its first port, so
// its second is 10, and its third names 20 itself. Plain counting would have given C's ports 3, 4
// and 5, so the expected numbers tell the rules apart.
TEST_F(ScsiHosts, CountThePortsUnlessTheWorldNamesThem) {
    start(R"({"adapters": [
      {"model": "A", "node_wwn": "20:00:00:00:00:00:00:01", "driver_version": "8.0.16", "pci_id": 1,
       "ports": [{"port_wwn": "10:00:00:00:00:00:00:01"}, {"port_wwn": "10:00:00:00:00:00:00:02"}]},
      {"model": "B", "node_wwn": "20:00:00:00:00:00:00:03", "driver_version": "8.0.16", "pci_id": 1,
       "ports": [{"port_wwn": "10:00:00:00:00:00:00:03"}]},
      {"model": "C", "node_wwn": "20:00:00:00:00:00:00:04", "driver_version": "8.0.16", "pci_id": 1, "scsi_host": 9,
       "ports": [{"port_wwn": "10:00:00:00:00:00:00:04"}, {"port_wwn": "10:00:00:00:00:00:00:05"},
                 {"port_wwn": "10:00:00:00:00:00:00:06", "scsi_host": 20}]}]})");
    // Pairs of adapter and port, in step with the list of hosts below; an entry added to one needs
    // its partner in the other.
    const std::vector<std::pair<uint32_t, uint32_t>> ports = {{0, 0}, {0, 1}, {1, 0}, {2, 0}, {2, 1}, {2, 2}};
    const std::vector<uint32_t> hosts = {0, 1, 2, 9, 10, 20};
    for (std::size_t i = 0; i < ports.size(); ++i) {
        HBA_PORTATTRIBUTES p{};
        ASSERT_EQ(GetAdapterPortAttributes(ports[i].first, ports[i].second, &p), HBA_STATUS_OK);
        ScsiDeviceAddress address{};
        // The name field carries the bytes of an address structure, not text. Copying them out
        // avoids reading the character array through a pointer of another type, which might also
        // be misaligned.
        std::memcpy(&address, p.OSDeviceName, sizeof address);
        EXPECT_EQ(address.hostNo, hosts[i]) << "adapter " << ports[i].first << " port " << ports[i].second;
    }
}

} // namespace

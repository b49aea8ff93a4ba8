/*
 * Describes a SCSI setup as JSON and opens its adapters for a test. open() starts that world,
 * opens the three adapters by name, and leaves their handles in adapter0, adapter1 and noPorts.
 * The caller chooses the driver version of the first adapter, while those of the other two are
 * fixed.
 */
#include "support/scsi_world.h"

namespace korvan::test {

std::string scsiWorld(std::string_view driver) {
    // The first adapter holds the varied cases: a 4096-byte block size, a detached disk, a tape,
    // an offline target, and 0x200000000 (2^33) blocks, more than 32 bits can count. LUNs 256 and
    // 1023 do not fit in one byte. In the flat form the low 14 bits are the number: 41:2c is
    // 0x412c, and 0x412c & 0x3fff = 0x12c = 300.
    return R"({"adapters": [
      {"model": "KV9402", "node_wwn": "20:00:00:e0:8b:00:00:01", "driver_version": ")" +
           std::string(driver) + R"(",
       "pci_id": "0xFA001AC7", "scsi_host": 4, "driver_instance": 0,
       "ports": [
        {"port_wwn": "10:00:00:e0:8b:00:00:01", "port_fc_id": "0x010200",
         "discovered": [
          {"node_wwn": "50:06:01:60:00:00:00:10", "port_wwn": "50:06:01:61:00:00:00:10",
           "port_fc_id": "0x010400", "scsi_target": 0, "binding": "wwn",
           "luns": [
            {"lun": 0, "vendor": "ARRAYCO", "product": "ARRAY-A LUN", "revision": "0531",
             "serial_number": "SN-A0", "blocks": 20971520},
            {"lun": 1, "vendor": "ARRAYCO", "product": "ARRAY-A LUN", "revision": "0531",
             "serial_number": "SN-A1", "blocks": 8, "block_size": 4096, "attached": false,
             "device_id": "50:06:01:60:00:00:00:11"},
            {"lun": 2, "device_type": "tape", "vendor": "TAPECO", "product": "LTO-5 DRIVE"},
            {"lun": 3, "blocks": "0x200000000", "serial_number": "SN-BIG"}
           ]},
          {"node_wwn": "20:00:00:e0:8b:00:00:77", "port_wwn": "21:00:00:e0:8b:00:00:77",
           "port_fc_id": "0x010500", "fc4_types": []},
          {"node_wwn": "50:06:01:60:00:00:00:30", "port_wwn": "50:06:01:61:00:00:00:30",
           "port_fc_id": "0x010600", "port_state": "offline", "scsi_target": 2,
           "luns": [ {"lun": 0} ]}
         ]},
        {"port_wwn": "10:00:00:e0:8b:00:01:00", "port_fc_id": "0x010300",
         "discovered": [
          {"node_wwn": "50:06:01:60:00:00:01:00", "port_wwn": "50:06:01:69:00:00:01:00",
           "port_fc_id": "0x010700", "scsi_target": 1, "binding": "d_id",
           "luns": [
            {"lun": 256, "serial_number": "SN-256"},
            {"lun": 1023, "serial_number": "SN-1023"},
            {"fcp_lun": "41:2c:00:00:00:00:00:00", "serial_number": "SN-FLAT-300"},
            {"fcp_lun": "44:00:00:00:00:00:00:00", "serial_number": "SN-FLAT-1024"},
            {"fcp_lun": "41:23:45:67:89:ab:cd:ef", "serial_number": "SN-EIGHT"}
           ]}
         ]}
       ]},
      {"model": "KV8200", "node_wwn": "20:00:00:e0:8b:00:00:02", "driver_version": "8.0.16",
       "pci_id": "0xF7001AC7", "scsi_host": 5, "driver_instance": 1,
       "ports": [ {"port_wwn": "10:00:00:e0:8b:00:00:02"} ]},
      {"model": "KV0000", "node_wwn": "20:00:00:e0:8b:00:00:03", "driver_version": "8.2.0.30",
       "pci_id": "0xF7001AC7", "ports": []}
    ]})";
}

void ScsiWorldTest::open(std::string_view driver) {
    start(scsiWorld(driver));
    // The number ending a name follows the adapter's place in the world, from 1, so reordering the
    // adapters there breaks these opens.
    adapter0 = KORVAN_OpenAdapter(const_cast<char *>("Korvan-KV9402-1"));
    adapter1 = KORVAN_OpenAdapter(const_cast<char *>("Korvan-KV8200-2"));
    noPorts = KORVAN_OpenAdapter(const_cast<char *>("Korvan-KV0000-3"));
    // A failed ASSERT_ leaves open() but not the test that called it.
    ASSERT_NE(adapter0, 0u);
    ASSERT_NE(adapter1, 0u);
    ASSERT_NE(noPorts, 0u);
    // Cleared last, so that the journal starts empty for the test's own calls.
    pqdsim_journal_clear();
}

} // namespace korvan::test

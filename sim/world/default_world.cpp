// The built-in world served when PQD_SIM_WORLD names no file: four adapter
// functions on three boards, both driver generations, one dual-channel
// board whose two functions share bus and device, online and offline ports,
// each port a SCSI host of its own (3 to 7), targets with LUNs on the
// fabric, and firmware of three chip families with the images each keeps
// in its flash.
#include "world/world.h"

namespace pqdsim {

namespace {

// Values here depend on each other. LUNs 0 and 1 of ARRAY-A appear behind both the first and
// second adapters with the same serial numbers and node name but different port names, making two
// paths to one unit; keep both copies alike. The two KV9402 entries share serial number, bus and
// device, and differ in function, node name and driver instance. The first has two ports from SCSI
// host 5, so 6 goes to its second port and the next function starts at 7. Without `block_size` a
// block is 512 bytes: 20971520 blocks make 10 GiB, while 26214400 blocks of 4096 make 100 GiB.
constexpr std::string_view kDefaultWorld = R"json({
  "adapters": [
    {
      "model": "KV4100",
      "model_description": "Korvan KV4100 4Gb single-port Fibre Channel adapter",
      "serial_number": "KV41A0001",
      "node_wwn": "20:00:00:e0:8b:10:00:01",
      "node_symbolic_name": "KV4100 FW:2.10A4 DV:7.3.2",
      "hardware_version": "1001206d",
      "driver_version": "7.3.2",
      "option_rom_version": "1.70a3",
      "firmware_version": "2.10A4 (T2D2.10A4)",
      "pci_id": "0xF9001AC7",
      "pci_bus": 2, "pci_device": 0, "pci_function": 0,
      "driver_instance": 0, "scsi_host": 3,
      "firmware": {
        "jedec_id": "0x26", "max_sram_size": ["0x3FFFC", "0x0"],
        "regions": [ { "region": 4, "words": ["0x02412114", "0x00000001", "0x0", "0x03411713", "0x00000001"] } ]
      },
      "flash": {
        "size": "0x100000",
        "images": [
          { "type": "functional_firmware", "id": "0x41", "version": "2.00", "second_word": 1, "description": "T2D2.00" },
          { "type": "functional_firmware", "id": "0x41", "version": "2.10a4", "second_word": 1, "description": "T2D2.10A4" },
          { "type": "boot_bios", "id": "0x41", "version": "1.70a3", "second_word": 1, "description": "KV4100 BIOS 1.70a3" }
        ]
      },
      "ports": [
        {
          "port_wwn": "10:00:00:e0:8b:10:00:01",
          "fabric_name": "10:00:00:05:1e:aa:00:01",
          "port_fc_id": "0x010200",
          "port_type": "n_port", "port_state": "online",
          "speed": "4g", "supported_speeds": ["1g", "2g", "4g"],
          "symbolic_name": "KV4100 port 0 on host-a",
          "statistics": {"seconds_since_last_reset": 86400, "tx_frames": 1843200, "tx_words": 921600000,
                         "rx_frames": 2764800, "rx_words": 1382400000, "lip_count": 2, "nos_count": 1,
                         "link_failure_count": 1, "loss_of_sync_count": 3, "invalid_crc_count": 1},
          "discovered": [
            {
              "node_wwn": "50:06:01:60:c1:e0:00:10",
              "port_wwn": "50:06:01:61:41:e0:00:10",
              "port_fc_id": "0x010400", "scsi_target": 0,
              "symbolic_name": "ARRAY-A SPA port 1",
              "node_symbolic_name": "ARRAY-A",
              "luns": [
                { "lun": 0, "vendor": "ARRAYCO", "product": "ARRAY-A LUN", "revision": "0531",
                  "serial_number": "APM00071200010", "blocks": 20971520 },
                { "lun": 1, "vendor": "ARRAYCO", "product": "ARRAY-A LUN", "revision": "0531",
                  "serial_number": "APM00071200011", "blocks": 104857600 }
              ]
            }
          ]
        }
      ]
    },
    {
      "model": "KV8200",
      "model_description": "Korvan KV8200 8Gb single-port Fibre Channel adapter",
      "serial_number": "KV82B0042",
      "node_wwn": "20:00:00:e0:8b:20:00:02",
      "node_symbolic_name": "KV8200 FW:3.02A1 DV:8.0.16",
      "hardware_version": "2002206d",
      "driver_version": "8.0.16",
      "option_rom_version": "2.02a1",
      "firmware_version": "3.02A1 (U3D3.02A1)",
      "pci_id": "0xF7001AC7",
      "pci_bus": 3, "pci_device": 0, "pci_function": 0,
      "driver_instance": 1, "scsi_host": 4,
      "firmware": {
        "jedec_id": "0x20", "max_sram_size": ["0x7FFFC", "0x0"],
        "regions": [ { "region": 4, "words": ["0x02113091", "0x00000001", "0x0", "0x03112091", "0x00000001"] } ]
      },
      "flash": {
        "size": "0x100000",
        "images": [
          { "type": "functional_firmware", "id": "0x11", "version": "3.02a1", "second_word": 1, "description": "U3D3.02A1" },
          { "type": "boot_bios", "id": "0x11", "version": "2.02a1", "second_word": 1, "description": "KV8200 BIOS 2.02a1" },
          { "type": "configuration_data", "id": "0x11", "version": "1.00", "second_word": 1, "description": "port defaults" }
        ],
        "ram_programs": [
          { "type": "utility", "id": "0x11", "version": "1.00", "second_word": 1, "description": "link diagnostics" }
        ]
      },
      "ports": [
        {
          "port_wwn": "10:00:00:e0:8b:20:00:02",
          "fabric_name": "10:00:00:05:1e:aa:00:01",
          "port_fc_id": "0x010300",
          "port_type": "n_port", "port_state": "online",
          "speed": "8g", "supported_speeds": ["2g", "4g", "8g"],
          "symbolic_name": "KV8200 port 0 on host-a",
          "statistics": {"seconds_since_last_reset": 3600, "tx_frames": 52000, "tx_words": 26000000,
                         "rx_frames": 61000, "rx_words": 30500000},
          "load": {"tx_frames": 1200, "tx_bytes": 2400000, "rx_frames": 1800, "rx_bytes": 3600000},
          "discovered": [
            {
              "node_wwn": "50:06:01:60:c1:e0:00:10",
              "port_wwn": "50:06:01:69:41:e0:00:10",
              "port_fc_id": "0x010500", "scsi_target": 0,
              "symbolic_name": "ARRAY-A SPB port 1",
              "node_symbolic_name": "ARRAY-A",
              "binding": "wwn",
              "luns": [
                { "lun": 0, "vendor": "ARRAYCO", "product": "ARRAY-A LUN", "revision": "0531",
                  "serial_number": "APM00071200010", "blocks": 20971520 },
                { "lun": 1, "vendor": "ARRAYCO", "product": "ARRAY-A LUN", "revision": "0531",
                  "serial_number": "APM00071200011", "blocks": 104857600 },
                { "lun": 2, "vendor": "ARRAYCO", "product": "ARRAY-A LUN", "revision": "0531",
                  "serial_number": "APM00071200012", "blocks": 26214400, "block_size": 4096 }
              ]
            },
            {
              "node_wwn": "20:00:00:90:a5:00:10:01",
              "port_wwn": "21:00:00:90:a5:00:10:01",
              "port_fc_id": "0x010600", "scsi_target": 1,
              "symbolic_name": "TAPE-LIB drive 1",
              "node_symbolic_name": "TAPE-LIB",
              "luns": [
                { "lun": 0, "device_type": "tape", "vendor": "TAPECO", "product": "LTO-5 DRIVE",
                  "revision": "B170", "serial_number": "HU1234ABCD" }
              ]
            }
          ]
        }
      ]
    },
    {
      "model": "KV9402",
      "model_description": "Korvan KV9402 dual-channel 8Gb Fibre Channel adapter",
      "serial_number": "KV94C0107",
      "node_wwn": "20:00:00:e0:8b:30:00:03",
      "node_symbolic_name": "KV9402 FW:3.10A2 DV:8.2.0.30",
      "hardware_version": "3003206d",
      "driver_version": "8.2.0.30",
      "option_rom_version": "3.10a2",
      "firmware_version": "3.10A2 (W3D3.10A2)",
      "pci_id": "0xFA001AC7",
      "pci_bus": 5, "pci_device": 0, "pci_function": 0,
      "driver_instance": 2, "scsi_host": 5,
      "firmware": {
        "jedec_id": "0x12", "max_sram_size": ["0x7FFFC", "0x0"], "ready_reads": 3, "running_reads": 5,
        "regions": [ { "region": 4, "words": ["0x02613112", "0x00000001", "0x0", "0x03613112", "0x00000001"] } ]
      },
      "flash": {
        "size": "0x200000",
        "images": [
          { "type": "functional_firmware", "id": "0x61", "version": "3.10a2", "second_word": 1, "description": "W3D3.10A2" },
          { "type": "boot_bios", "id": "0x62", "version": "1.10", "second_word": 1, "description": "KV9402 Fcode 1.10" },
          { "type": "boot_bios", "id": "0x61", "version": "3.10a2", "second_word": 1, "description": "KV9402 BIOS 3.10a2" },
          { "type": "hli1_overlay", "id": "0x61", "version": "1.00", "second_word": 1, "description": "HLI-1 1.00" }
        ]
      },
      "ports": [
        {
          "port_wwn": "10:00:00:e0:8b:30:00:03",
          "fabric_name": "10:00:00:05:1e:bb:00:01",
          "port_fc_id": "0x020100",
          "port_type": "n_port", "port_state": "online",
          "speed": "8g", "supported_speeds": ["2g", "4g", "8g"],
          "symbolic_name": "KV9402 channel 0 port 0 on host-a",
          "discovered": [
            {
              "node_wwn": "50:0a:09:80:00:00:20:01",
              "port_wwn": "50:0a:09:81:00:00:20:01",
              "port_fc_id": "0x020200", "scsi_target": 0,
              "symbolic_name": "ARRAY-B ctrl 0",
              "node_symbolic_name": "ARRAY-B",
              "luns": [
                { "lun": 0, "vendor": "ARRAYBCO", "product": "ARRAY-B", "revision": "8.1",
                  "device_id": "60:0a:09:80:38:30:30:2d:4a:5d:52:6f:4d:63:68:30", "blocks": 41943040 },
                { "lun": 5, "vendor": "ARRAYBCO", "product": "ARRAY-B", "revision": "8.1",
                  "device_id": "60:0a:09:80:38:30:30:2d:4a:5d:52:6f:4d:63:68:35", "blocks": 209715200 }
              ]
            }
          ]
        },
        {
          "port_wwn": "10:00:00:e0:8b:30:00:13",
          "port_type": "unknown", "port_state": "linkdown",
          "speed": "unknown", "supported_speeds": ["2g", "4g", "8g"]
        }
      ]
    },
    {
      "model": "KV9402",
      "model_description": "Korvan KV9402 dual-channel 8Gb Fibre Channel adapter",
      "serial_number": "KV94C0107",
      "node_wwn": "20:00:00:e0:8b:30:00:04",
      "node_symbolic_name": "KV9402 FW:3.10A2 DV:8.2.0.30",
      "hardware_version": "3003206d",
      "driver_version": "8.2.0.30",
      "option_rom_version": "3.10a2",
      "firmware_version": "3.10A2 (W3D3.10A2)",
      "pci_id": "0xFA001AC7",
      "pci_bus": 5, "pci_device": 0, "pci_function": 1,
      "driver_instance": 3, "scsi_host": 7,
      "firmware": {
        "jedec_id": "0x12", "max_sram_size": ["0x7FFFC", "0x0"], "ready_reads": 3, "running_reads": 5,
        "regions": [ { "region": 4, "words": ["0x02613112", "0x00000001", "0x0", "0x03613112", "0x00000001"] } ]
      },
      "flash": {
        "size": "0x200000",
        "images": [
          { "type": "functional_firmware", "id": "0x61", "version": "3.10a2", "second_word": 1, "description": "W3D3.10A2" },
          { "type": "boot_bios", "id": "0x62", "version": "1.10", "second_word": 1, "description": "KV9402 Fcode 1.10" },
          { "type": "boot_bios", "id": "0x61", "version": "3.10a2", "second_word": 1, "description": "KV9402 BIOS 3.10a2" },
          { "type": "hli1_overlay", "id": "0x61", "version": "1.00", "second_word": 1, "description": "HLI-1 1.00" }
        ]
      },
      "ports": [
        {
          "port_wwn": "10:00:00:e0:8b:30:00:04",
          "port_type": "unknown", "port_state": "offline",
          "speed": "unknown", "supported_speeds": ["2g", "4g", "8g"]
        }
      ]
    }
  ]
})json";

} // namespace

// The view points into a string literal, so it stays valid for the life of the process.
// `chooseWorldText` copies it when no world was loaded through the control interface and the
// variable is unset or empty; later readings of the world in force parse that copy. The JSON is
// parsed when the world is loaded, so a slip in it still compiles and shows up as a refused world.
// The digest of the text goes into the choice of state directory and the state file's identity, so
// even a change of spacing counts as a different world there.
std::string_view defaultWorldText() { return kDefaultWorld; }

} // namespace pqdsim

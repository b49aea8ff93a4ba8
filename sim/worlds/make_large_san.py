#!/usr/bin/env python3
"""Writes large-san.json, the large example world of the simulated adapters:
one host with 256 adapter functions (128 dual-channel boards), both driver
generations, on two fabrics, each function's port logged in to a port of its
own of a disk array, which maps it 39 or 40 LUNs: 10,000 LUNs in all.

    make_large_san.py > large-san.json
"""

import json
import sys

ADAPTERS = 256
LUNS = 10000
FABRICS = ["10:00:00:05:1e:aa:00:01", "10:00:00:05:1e:bb:00:01"]


def wwn(kind, n):
    return ":".join(["%02x" % kind, "00"] + ["%02x" % ((n >> s) & 0xFF) for s in (40, 32, 24, 16, 8, 0)])


def luns_of(adapter):
    """How many LUNs the array maps to the adapter: 10,000 shared out."""
    return LUNS // ADAPTERS + (1 if adapter < LUNS % ADAPTERS else 0)


def adapter(n):
    board, channel = divmod(n, 2)
    older = board % 4 == 3  # every fourth board runs the older driver
    fabric = channel
    domain = 1 + fabric
    array_port = {
        "node_wwn": wwn(0x50, 0x1000 + fabric),
        "port_wwn": wwn(0x50, 0x2000 + n),
        "port_fc_id": (domain << 16) | 0x8000 | board,
        "scsi_target": 0,
        "symbolic_name": "ARRAY-L port %d" % n,
        "node_symbolic_name": "ARRAY-L",
        "luns": [{"lun": lun} for lun in range(luns_of(n))],
    }
    return {
        "model": "KV9402",
        "model_description": "Korvan KV9402 dual-channel 8Gb Fibre Channel adapter",
        "serial_number": "KVL%05d" % board,
        "node_wwn": wwn(0x20, n),
        "driver_version": "7.3.2" if older else "8.2.0.30",
        "firmware_version": "3.10A2 (W3D3.10A2)",
        "pci_id": "0xFA001AC7",
        "pci_bus": 16 + board // 32, "pci_device": board % 32, "pci_function": channel,
        "scsi_host": 10 + n,
        "firmware": {"jedec_id": "0x12", "max_sram_size": ["0x7FFFC", "0x0"]},
        "flash": {"images": [
            {"type": "functional_firmware", "id": "0x61", "version": "3.10a2", "second_word": 1,
             "description": "W3D3.10A2"},
            {"type": "boot_bios", "id": "0x61", "version": "3.10a2", "second_word": 1,
             "description": "KV9402 BIOS 3.10a2"}]},
        "ports": [{
            "port_wwn": wwn(0x10, n),
            "fabric_name": FABRICS[fabric],
            "port_fc_id": (domain << 16) | board,
            "speed": "8g", "supported_speeds": ["2g", "4g", "8g"],
            "symbolic_name": "KV9402 %d channel %d on host-l" % (board, channel),
            "discovered": [array_port],
        }],
    }


def main():
    adapters = [json.dumps(adapter(n), separators=(",", ":")) for n in range(ADAPTERS)]
    sys.stdout.write('{"adapters": [\n' + ",\n".join(adapters) + "\n]}\n")


if __name__ == "__main__":
    main()

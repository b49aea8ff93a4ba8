// Worlds and files at the sizes an installation reaches: as many adapters
// as the tables hold, mappings of thousands of LUNs, driver configurations
// of many thousand bindings. Shared by the scale tests and the benchmarks.
#pragma once

#include <cstddef>
#include <string>

namespace korvan::test {

// `adapters` adapters of model KVS (Korvan-KVS-1, ...), each with
// `portsPerAdapter` online ports; every WWN differs.
std::string manyAdaptersWorld(std::size_t adapters, std::size_t portsPerAdapter);

// LUNs per target in the mapping worlds.
constexpr std::size_t kLunsPerTarget = 250;
// The SCSI host of the mapping worlds' adapter.
constexpr int kMappingHost = 7;

// One adapter with driver `driverVersion`, SCSI host kMappingHost, whose one
// port discovered targets 0, 1, ... of kLunsPerTarget disks each (LUNs 0,
// 1, ...), `luns` disks in all.
std::string mappingWorld(std::size_t luns, const std::string &driverVersion);

// One adapter whose one port, on a fabric, discovered `ports` online target
// ports, each registered with the name server under a symbolic name.
std::string fabricWorld(std::size_t ports);

// A driver configuration file of `lines` WWPN binding lines, of the driver
// instances 0 to 9 in turn (line i: WWPN 20 followed by i in 14 hex digits,
// ravn<i % 10>, target i % 254), empty WWNN and D_ID tables, and the binding
// settings of ravn and ravn1.
std::string bindingConfig(std::size_t lines);

// The kernel's name of the k-th disk: sda .. sdz, sdaa, ... sdzz, sdaaa ...
std::string diskName(std::size_t k);

} // namespace korvan::test

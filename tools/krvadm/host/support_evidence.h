// What a support engineer asks of the host first, beside the tool's own
// listings: the operating system and kernel release, the driver's module
// version, the kernel log lines of the adapters' driver, and the sysfs
// entries of the FC hosts, their remote ports and the PCI devices behind
// them (under KORVAN_ROOT where it is set). Each is read so that nothing
// planted at its name blocks the reading or makes it endless.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace krvadm {

// The adapters' driver, by its module name.
constexpr const char *kDriverModule = "ravn";

// What was found, or why not; `missing` when the host has none of it (not
// applicable, not a failure).
struct Evidence {
    std::string text;
    std::string why;
    bool missing = false;
};

// uname: sysname, nodename left out, release, version, machine.
nlohmann::ordered_json kernelRelease();
// The lines of the kernel log (/dev/kmsg) that name the driver.
Evidence driverKernelLog();
// /sys/module/<driver>/version.
Evidence driverModuleVersion();
// The attribute files of every /sys/class/fc_host, fc_remote_ports entry
// and of the PCI device of each FC host, as JSON: {"fc_host": {"host5":
// {"port_name": "0x...", ...}}, "fc_remote_ports": {...}, "pci": {...}}.
nlohmann::ordered_json fcSysfs();

} // namespace krvadm

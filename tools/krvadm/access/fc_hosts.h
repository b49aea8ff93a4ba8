// The kernel's names of the Fibre Channel ports, as sysfs lists them under
// /sys/class/fc_host (under KORVAN_ROOT when it is set): the fc_host label of
// the node exporter's fibrechannel collector, "host5".
#pragma once

#include <map>
#include <string>

namespace krvadm {

// Each port's host name by its port WWN as 16 lowercase hexadecimal digits
// ("100000e08b100001"); empty where the host has no fc_host class.
std::map<std::string, std::string> fcHostsByPortWwn();

} // namespace krvadm

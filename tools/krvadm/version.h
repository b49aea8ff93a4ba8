// The text of krvadm -V.
#pragma once

#include <string>

namespace krvadm {

// "krvadm 1.0.0", then the vendor library's and the adapter access
// library's versions and files, and whether /etc/hba.conf lists ours.
std::string versionText();

} // namespace krvadm

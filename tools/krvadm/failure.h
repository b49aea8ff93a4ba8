// The failure codes of the diagnostic and firmware operations, in words.
#pragma once

#include <cstdint>
#include <string>

namespace krvadm {

// "0xffff0000: mailbox command 0x17 failed with status 0x0005" and the
// like; a mailbox failure names the command and status of gErrorData.
std::string failureText(uint64_t code);

} // namespace krvadm

// The SHA-256 digest of a file's bytes, as lowercase hexadecimal text.
#pragma once

#include <string>
#include <string_view>

namespace krvadm {

std::string sha256Hex(std::string_view bytes);

} // namespace krvadm

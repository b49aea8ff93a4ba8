// The text of a fixed-size character field of an HBA API record, which
// need not end in NUL.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace krvadm {

template <std::size_t N> std::string fieldText(const char (&field)[N]) { return std::string(field, strnlen(field, N)); }

} // namespace krvadm

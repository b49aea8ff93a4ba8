// The unified diff of two texts, as diff -u writes it.
#pragma once

#include <string>
#include <string_view>

namespace krvadm {

// The change from `before` to `after` line by line, with three lines of
// context, both sides named `name` ("--- name", "+++ name"); empty when the
// texts are the same.
std::string unifiedDiff(std::string_view before, std::string_view after, const std::string &name);

} // namespace krvadm

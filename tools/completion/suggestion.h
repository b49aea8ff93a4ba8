// The nearest of some words to a mistyped one, for "did you mean ...?".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace completion {

// The candidate `word` most likely stands for: the one it starts, or the
// one a few typing slips away (a letter left out, added, changed, or two
// swapped: "lsit" is "list"); nothing when none is near.
std::optional<std::string> nearestWord(std::string_view word, const std::vector<std::string> &candidates);

} // namespace completion

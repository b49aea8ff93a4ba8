#include "suggestion.h"

#include <algorithm>

namespace completion {

namespace {

// Slips a word may carry and still be recognised: one for a short word,
// one more for every four letters.
std::size_t slipsAllowed(std::size_t length) { return 1 + length / 4; }

// Letters left out, added, changed or two neighbours swapped between a
// and b (optimal string alignment distance).
std::size_t slips(std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t changed = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + changed});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

} // namespace

std::optional<std::string> nearestWord(std::string_view word, const std::vector<std::string> &candidates) {
    std::vector<const std::string *> started;
    for (const auto &c : candidates)
        if (!word.empty() && c.size() > word.size() && c.compare(0, word.size(), word) == 0)
            started.push_back(&c);
    if (started.size() == 1)
        return *started.front();
    const std::string *best = nullptr;
    std::size_t fewest = slipsAllowed(word.size()) + 1;
    for (const auto &c : candidates)
        if (std::size_t n = slips(word, c); n < fewest) {
            fewest = n;
            best = &c;
        }
    return best ? std::optional(*best) : std::nullopt;
}

} // namespace completion

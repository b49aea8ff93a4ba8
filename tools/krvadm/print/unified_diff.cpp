#include "print/unified_diff.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

namespace krvadm {

namespace {

constexpr std::size_t kContext = 3;
// Past this many changed lines (after the common start and end) the
// middle is shown as removed and added whole instead of searched for the
// shortest edit, which would take time and memory growing with its square.
constexpr std::size_t kSearchedLines = 1000;

struct Line {
    std::string_view text;
    bool ended; // by a newline
};

std::vector<Line> linesOf(std::string_view text) {
    std::vector<Line> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        bool ended = end != std::string_view::npos;
        std::size_t length = ended ? end : text.size();
        lines.push_back({text.substr(0, length), ended});
        text.remove_prefix(ended ? length + 1 : length);
    }
    return lines;
}

bool same(const Line &a, const Line &b) { return a.text == b.text && a.ended == b.ended; }

enum class Op { Keep, Remove, Add };

// The shortest edit from a to b (Myers), as one operation per line.
std::vector<Op> shortestEdit(const std::vector<Line> &a, const std::vector<Line> &b) {
    const auto n = static_cast<long>(a.size()), m = static_cast<long>(b.size());
    if (a.size() + b.size() > kSearchedLines) {
        std::vector<Op> ops(a.size(), Op::Remove);
        ops.insert(ops.end(), b.size(), Op::Add);
        return ops;
    }
    const long offset = n + m;
    std::vector<long> v(2 * offset + 2, 0);
    std::vector<std::vector<long>> trace;
    for (long d = 0; d <= n + m; ++d) {
        trace.push_back(v);
        bool done = false;
        for (long k = -d; k <= d && !done; k += 2) {
            long x = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1])) ? v[offset + k + 1]
                                                                                     : v[offset + k - 1] + 1;
            long y = x - k;
            while (x < n && y < m && same(a[x], b[y]))
                ++x, ++y;
            v[offset + k] = x;
            done = x >= n && y >= m;
        }
        if (done)
            break;
    }
    // Back from the end through the saved rounds.
    std::vector<Op> ops;
    long x = n, y = m;
    for (long d = static_cast<long>(trace.size()) - 1; d >= 0; --d) {
        const std::vector<long> &prior = trace[d];
        long k = x - y;
        long previousK = (k == -d || (k != d && prior[offset + k - 1] < prior[offset + k + 1])) ? k + 1 : k - 1;
        long previousX = d == 0 ? 0 : prior[offset + previousK];
        long previousY = previousX - previousK;
        while (x > previousX && y > previousY) {
            ops.push_back(Op::Keep);
            --x, --y;
        }
        if (d > 0)
            ops.push_back(x == previousX ? Op::Add : Op::Remove);
        x = previousX;
        y = previousY;
    }
    std::reverse(ops.begin(), ops.end());
    return ops;
}

std::string lineText(char mark, const Line &line) {
    std::string out(1, mark);
    out.append(line.text).append("\n");
    if (!line.ended)
        out += "\\ No newline at end of file\n";
    return out;
}

std::string range(std::size_t start, std::size_t count) {
    // diff numbers an empty range by the line before it.
    if (count == 0)
        return fmt::format("{},0", start);
    return count == 1 ? fmt::format("{}", start + 1) : fmt::format("{},{}", start + 1, count);
}

} // namespace

std::string unifiedDiff(std::string_view before, std::string_view after, const std::string &name) {
    std::vector<Line> a = linesOf(before), b = linesOf(after);
    // The common start and end need no search.
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && same(a[head], b[head]))
        ++head;
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head && same(a[a.size() - 1 - tail], b[b.size() - 1 - tail]))
        ++tail;
    if (head == a.size() && head == b.size())
        return {};
    std::vector<Line> middleA(a.begin() + head, a.end() - tail), middleB(b.begin() + head, b.end() - tail);
    std::vector<Op> ops(head, Op::Keep);
    for (Op op : shortestEdit(middleA, middleB))
        ops.push_back(op);
    ops.insert(ops.end(), tail, Op::Keep);

    // Where each operation stands in a and b.
    std::vector<std::size_t> atA(ops.size() + 1), atB(ops.size() + 1);
    for (std::size_t i = 0; i < ops.size(); ++i) {
        atA[i + 1] = atA[i] + (ops[i] != Op::Add);
        atB[i + 1] = atB[i] + (ops[i] != Op::Remove);
    }
    std::string out = fmt::format("--- {}\n+++ {}\n", name, name);
    for (std::size_t i = 0; i < ops.size();) {
        if (ops[i] == Op::Keep) {
            ++i;
            continue;
        }
        // A hunk: this change, the changes within twice the context of it,
        // and the context around them.
        std::size_t first = i >= kContext ? i - kContext : 0;
        std::size_t last = i;
        for (std::size_t j = i; j < ops.size() && j <= last + 2 * kContext + 1; ++j)
            if (ops[j] != Op::Keep)
                last = j;
        std::size_t end = std::min(ops.size(), last + 1 + kContext);
        out += fmt::format("@@ -{} +{} @@\n", range(atA[first], atA[end] - atA[first]),
                           range(atB[first], atB[end] - atB[first]));
        for (std::size_t j = first; j < end; ++j) {
            if (ops[j] == Op::Keep)
                out += lineText(' ', a[atA[j]]);
            else if (ops[j] == Op::Remove)
                out += lineText('-', a[atA[j]]);
            else
                out += lineText('+', b[atB[j]]);
        }
        i = end;
    }
    return out;
}

} // namespace krvadm

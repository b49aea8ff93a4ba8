#include "bindings/new_text.h"

#include <cstring>
#include <algorithm>
#include <functional>

namespace korvan::cfg {

namespace {
// The room for copied parts grows by chunks, each twice the one before up
// to the largest size.
constexpr std::size_t kLargestChunk = std::size_t{64} << 10;
} // namespace

void Output::line(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (auto p : parts)
        size += p.size();
    if (size == 0)
        return;
    if (!pieces_.empty() && pieces_.back().back() != '\n')
        append("\n");
    for (auto p : parts)
        if (!p.empty())
            append(p);
}

bool Output::inInput(std::string_view part) const {
    std::less_equal<const char *> notAfter;
    return notAfter(input_.data(), part.data()) && notAfter(part.data() + part.size(), input_.data() + input_.size());
}

std::string_view Output::copied(std::string_view part) {
    if (part.size() > chunkFree_) {
        nextChunk_ = std::min(nextChunk_ * 2, kLargestChunk);
        std::size_t size = std::max(part.size(), nextChunk_);
        chunks_.push_back(std::unique_ptr<char[]>(new char[size]));
        chunkNext_ = chunks_.back().get();
        chunkFree_ = size;
    }
    std::memcpy(chunkNext_, part.data(), part.size());
    std::string_view copy(chunkNext_, part.size());
    chunkNext_ += part.size();
    chunkFree_ -= part.size();
    return copy;
}

// A part that follows the last piece in the old text, or in the copies,
// lengthens it.
void Output::append(std::string_view part) {
    bool old = inInput(part);
    std::string_view piece = old ? part : copied(part);
    bool follows = !pieces_.empty() && lastOld_ == old && pieces_.back().data() + pieces_.back().size() == piece.data();
    lastOld_ = old;
    if (follows)
        pieces_.back() = std::string_view(pieces_.back().data(), pieces_.back().size() + piece.size());
    else
        pieces_.push_back(piece);
}

std::string Output::text() const {
    std::string text;
    for (auto p : pieces_)
        text.append(p);
    return text;
}

} // namespace korvan::cfg

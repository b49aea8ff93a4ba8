/*
 * Keeps the written pages in a map ordered by number and answers for a missing page with the blank
 * byte. A writer takes a page from page(), changes it and then calls touched() itself, since
 * page() tells the listener nothing. blankRange reports the pages it drops, while restore changes
 * pages silently.
 */
#include "memory/sparse_pages.h"

#include <algorithm>

namespace pqdsim {

// With pages of 1024 bytes, offset 2050 is byte 2 of page 2.
uint8_t SparsePages::byte(uint64_t offset) const {
    auto found = pages_.find(static_cast<uint32_t>(offset / pageSize_));
    return found == pages_.end() ? blank_ : found->second[offset % pageSize_];
}

void SparsePages::read(uint64_t offset, std::span<uint8_t> out) const {
    std::size_t done = 0;
    while (done < out.size()) {
        uint64_t at = offset + done;
        // Each turn stops at the end of a page: 100 bytes from offset 1000 come as 24 from page 0
        // and 76 from page 1.
        std::size_t n = std::min<std::size_t>(pageSize_ - at % pageSize_, out.size() - done);
        auto into = out.begin() + static_cast<std::ptrdiff_t>(done);
        auto found = pages_.find(static_cast<uint32_t>(at / pageSize_));
        if (found == pages_.end())
            std::fill_n(into, n, blank_);
        else
            std::copy_n(found->second.begin() + static_cast<std::ptrdiff_t>(at % pageSize_), n, into);
        done += n;
    }
}

std::vector<uint8_t> &SparsePages::page(uint32_t number) {
    auto &bytes = pages_[number];
    // The map lookup makes an empty vector for a new number, so empty means the page has yet to be
    // filled.
    if (bytes.empty())
        bytes.assign(pageSize_, blank_);
    return bytes;
}

void SparsePages::touched(uint32_t number) const {
    if (listener_)
        listener_(number);
}

// `end` itself is not dropped. Only pages that exist are reported, so a range that is already
// blank causes no calls.
void SparsePages::blankRange(uint32_t first, uint32_t end) {
    auto from = pages_.lower_bound(first), to = pages_.lower_bound(end);
    for (auto p = from; p != to; ++p)
        touched(p->first);
    pages_.erase(from, to);
}

std::vector<uint32_t> SparsePages::numbers() const {
    std::vector<uint32_t> out;
    for (const auto &[number, bytes] : pages_)
        out.push_back(number);
    return out;
}

const std::vector<uint8_t> *SparsePages::find(uint32_t number) const {
    auto found = pages_.find(number);
    return found == pages_.end() ? nullptr : &found->second;
}

bool SparsePages::restore(uint32_t number, std::vector<uint8_t> bytes) {
    if (bytes.empty()) {
        pages_.erase(number);
        return true;
    }
    if (bytes.size() != pageSize_)
        return false;
    pages_[number] = std::move(bytes);
    return true;
}

} // namespace pqdsim

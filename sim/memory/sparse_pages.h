// Bytes kept in pages of a fixed size, each page made on its first write:
// a page never written takes no room and reads as the blank byte (0 for
// RAM, 0xFF for erased flash). The owner says which page it changed, and a
// listener hears of it, so that the page can be saved.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

namespace pqdsim {

class SparsePages {
  public:
    SparsePages(uint32_t pageSize, uint8_t blank) : pageSize_(pageSize), blank_(blank) {}

    uint32_t pageSize() const { return pageSize_; }
    uint8_t byte(uint64_t offset) const;
    void read(uint64_t offset, std::span<uint8_t> out) const;

    // The page to change, made blank when missing; then touched(number).
    std::vector<uint8_t> &page(uint32_t number);
    void touched(uint32_t number) const;
    // Drops the pages from `first` up to `end`: blank again.
    void blankRange(uint32_t first, uint32_t end);
    void clear() { pages_.clear(); }

    // The pages there are, by number, and their bytes.
    std::vector<uint32_t> numbers() const;
    const std::vector<uint8_t> *find(uint32_t number) const;
    // Puts a page back as saved (empty: blank); false for one of another size.
    bool restore(uint32_t number, std::vector<uint8_t> bytes);
    void onTouch(std::function<void(uint32_t)> listener) { listener_ = std::move(listener); }

  private:
    uint32_t pageSize_;
    uint8_t blank_;
    std::map<uint32_t, std::vector<uint8_t>> pages_;
    std::function<void(uint32_t)> listener_;
};

} // namespace pqdsim

#include "config/config_area.h"

#include <algorithm>
#include <array>

namespace pqdsim {

namespace {

struct RegionLayout {
    uint32_t first, last, size;
};
constexpr std::array kLayout{
    RegionLayout{0, 4, 60},
    RegionLayout{5, 7, 68},
    RegionLayout{15, 15, 12},
    RegionLayout{16, 16, 8},
};

} // namespace

std::optional<uint32_t> regionSize(uint32_t region) {
    for (const RegionLayout &l : kLayout)
        if (region >= l.first && region <= l.last)
            return l.size;
    return std::nullopt;
}

void formatConfigArea(Adapter &a) {
    auto &regions = a.board.regions;
    regions.clear();
    for (const RegionLayout &l : kLayout)
        for (uint32_t r = l.first; r <= l.last; ++r)
            regions[r].assign(l.size, 0);
    std::copy(a.firmware.ieeeAddress.begin(), a.firmware.ieeeAddress.end(), regions[kIeeeRegion].begin());
    for (const auto &[region, bytes] : a.firmware.regions) {
        auto &target = regions[region]; // the world loader admits known regions only
        std::copy_n(bytes.begin(), std::min(bytes.size(), target.size()), target.begin());
    }
}

std::span<uint8_t> regionBytes(Adapter &a, uint32_t region) {
    auto it = a.board.regions.find(region);
    return it == a.board.regions.end() ? std::span<uint8_t>{} : std::span<uint8_t>(it->second);
}

} // namespace pqdsim

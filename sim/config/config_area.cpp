/*
 * Keeps each adapter's configuration regions as byte vectors whose sizes are fixed by one layout
 * table, together with its IEEE address. read() collects the world's contents apart from the live
 * regions, powerOn() builds the live regions from them, and save() and load() carry only the live
 * ones. Other code reaches the bytes through spans, which let it change contents but not sizes.
 */
#include "config/config_area.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "world/world_reader.h"

namespace pqdsim {

namespace {

// Regions first to last, both included, each of `size` bytes.
struct RegionLayout {
    uint32_t first, last, size;
};
// Numbers in the gaps, such as 8 to 14, are no regions. Sizes must be multiples of 4, since
// readRegion counts in whole words.
constexpr std::array kLayout{
    RegionLayout{0, 4, 60},
    RegionLayout{5, 7, 68},
    RegionLayout{15, 15, 12},
    RegionLayout{16, 16, 8},
};
constexpr std::size_t kIeeeFromWwn = 2; // the WWN's last six bytes

using Regions = std::map<uint32_t, std::vector<uint8_t>>;

struct ConfigState : PartState {
    std::array<uint8_t, 6> ieeeAddress{};
    Regions given; // what the world gives
    Regions regions;
};

void readRegion(const WorldReader &r, Regions &given) {
    uint32_t region = 0;
    r.u32("region", region, UINT32_MAX, true);
    auto size = regionSize(region);
    if (!size)
        r.fail("region", "no such configuration region");
    std::vector<uint64_t> words;
    r.numbers("words", words, *size / 4, UINT32_MAX);
    auto &bytes = given[region];
    // Words not given stay zero. A region listed twice keeps only the later entry, as this wipes
    // the earlier one.
    bytes.assign(*size, 0);
    for (std::size_t i = 0; i < words.size(); ++i) {
        auto w = static_cast<uint32_t>(words[i]);
        std::memcpy(bytes.data() + i * 4, &w, sizeof w); // host order, as the adapter keeps words
    }
}

class ConfigPart : public PartOf<ConfigState> {
  public:
    using PartOf::PartOf;

    void read(const WorldReader &r, Adapter &a) const override {
        ConfigState &c = of(a);
        // The default address, set first so that "ieee_address" can replace it.
        std::copy(a.nodeWwn.begin() + kIeeeFromWwn, a.nodeWwn.end(), c.ieeeAddress.begin());
        r.object("firmware", [&](const WorldReader &fw) {
            fw.hexBytes("ieee_address", c.ieeeAddress);
            fw.list("regions", [&](const WorldReader &item) { readRegion(item, c.given); });
        });
    }

    // Every region, all zero, then the IEEE address in region 16 and the
    // contents the world gives.
    void powerOn(Adapter &a) const override {
        ConfigState &c = of(a);
        c.regions.clear();
        for (const RegionLayout &l : kLayout)
            for (uint32_t r = l.first; r <= l.last; ++r)
                c.regions[r].assign(l.size, 0);
        std::copy(c.ieeeAddress.begin(), c.ieeeAddress.end(), c.regions[kIeeeRegion].begin());
        // Applied last, so a given region 16 overwrites the address just placed there;
        // ieeeAddress() still returns the one from read().
        for (const auto &[region, bytes] : c.given) {
            auto &target = c.regions[region]; // the reader admits known regions only
            std::copy_n(bytes.begin(), std::min(bytes.size(), target.size()), target.begin());
        }
    }

    std::vector<uint32_t> items(const Adapter &) const override { return {0}; }

    void save(const Adapter &a, uint32_t, state::ByteWriter &w) const override {
        const ConfigState &c = of(a);
        w.u32(static_cast<uint32_t>(c.regions.size()));
        for (const auto &[region, bytes] : c.regions) {
            w.u32(region);
            w.bytes(bytes);
        }
    }

    bool load(Adapter &a, uint32_t item, state::ByteReader &r) const override {
        Regions regions;
        for (std::size_t n = r.count(8); n > 0 && r.ok(); --n) {
            uint32_t region = r.u32();
            auto bytes = r.bytes(regionSize(region).value_or(0));
            // An unknown region yields no size, which equals no length, so it is refused here
            // along with a wrong length.
            if (regionSize(region) != bytes.size())
                return false;
            regions[region] = std::move(bytes);
        }
        if (item != 0 || !r.ok())
            return false;
        // Replaced only after every check, so a refused load leaves the current regions as they
        // were.
        of(a).regions = std::move(regions);
        return true;
    }
};

const ConfigPart kPart("config");

} // namespace

const Part &configPart() { return kPart; }

std::optional<uint32_t> regionSize(uint32_t region) {
    for (const RegionLayout &l : kLayout)
        if (region >= l.first && region <= l.last)
            return l.size;
    return std::nullopt;
}

// The span points into the stored vector and is valid until powerOn() or load() replaces the
// regions.
std::span<const uint8_t> regionBytes(const Adapter &a, uint32_t region) {
    const auto &regions = kPart.of(a).regions;
    auto it = regions.find(region);
    return it == regions.end() ? std::span<const uint8_t>{} : std::span<const uint8_t>(it->second);
}

std::span<uint8_t> writableRegion(Adapter &a, uint32_t region) {
    auto &regions = kPart.of(a).regions;
    auto it = regions.find(region);
    if (it == regions.end())
        return {};
    // Marked before the caller writes, since writes through the span cannot be noticed; an unknown
    // region marks nothing.
    kPart.changed(a);
    return it->second;
}

// Tells what the world gave, whatever has been written to the region since.
bool givenRegion(const Adapter &a, uint32_t region) { return kPart.of(a).given.count(region) != 0; }

const std::array<uint8_t, 6> &ieeeAddress(const Adapter &a) { return kPart.of(a).ieeeAddress; }

} // namespace pqdsim

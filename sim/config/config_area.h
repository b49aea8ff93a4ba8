// The adapter's configuration area: numbered regions of fixed size, read by
// the configuration dump and written by the configuration update command.
// The world's "firmware" object gives its contents (regions) and the IEEE
// address region 16 holds (ieee_address, by default the last six bytes of
// the node WWN); the whole area is saved as one item.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "world/model.h"

namespace pqdsim {

inline constexpr uint32_t kWakeupRegion = 4;
inline constexpr uint32_t kIeeeRegion = 16;

const Part &configPart();

// The size in bytes of a region the area holds; none for another number.
std::optional<uint32_t> regionSize(uint32_t region);

// The bytes of a region, empty for one the area does not hold; the
// writable form counts as a change of the area.
std::span<const uint8_t> regionBytes(const Adapter &a, uint32_t region);
std::span<uint8_t> writableRegion(Adapter &a, uint32_t region);

// Whether the world gives the region's contents.
bool givenRegion(const Adapter &a, uint32_t region);

// The IEEE address the world gives the adapter.
const std::array<uint8_t, 6> &ieeeAddress(const Adapter &a);

} // namespace pqdsim

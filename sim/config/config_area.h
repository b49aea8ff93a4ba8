// The adapter's configuration area: numbered regions of fixed size, read by
// the configuration dump and written by the configuration update command.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "world/model.h"

namespace pqdsim {

inline constexpr uint32_t kWakeupRegion = 4;
inline constexpr uint32_t kIeeeRegion = 16;

// The size in bytes of a region the area holds; none for another number.
std::optional<uint32_t> regionSize(uint32_t region);

// Every region, all zero, then the contents the world gives and the IEEE
// address in region 16.
void formatConfigArea(Adapter &a);

// The bytes of a region, empty for one the area does not hold.
std::span<uint8_t> regionBytes(Adapter &a, uint32_t region);

} // namespace pqdsim

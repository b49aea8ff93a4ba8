// Whether an adapter is one channel of a dual-channel board, for a caller
// that knows the adapter's family already (IsVeskDC asks for it).
#pragma once

#include <cstdint>

namespace korvan::diag {

bool isDualChannelOfFamily(uint32_t adapter, uint32_t family, uint32_t adapterCount);

} // namespace korvan::diag

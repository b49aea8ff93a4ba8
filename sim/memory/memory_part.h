// The adapter's memory as a part of the model: the RAM size the world's
// "firmware" object gives (memory_size), all of it zero at power-on, and
// each RAM page written saved as one item.
#pragma once

#include "memory/adapter_memory.h"
#include "world/model.h"

namespace pqdsim {

const Part &memoryPart();
AdapterMemory &memory(Adapter &a);
const AdapterMemory &memory(const Adapter &a);

} // namespace pqdsim

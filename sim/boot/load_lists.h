// The two load lists the firmware keeps in adapter memory: the flash load
// list, which it rebuilds from the image chain at every start and after its
// flash has been programmed, and the RAM load list of the programs it has
// loaded. Each is a circular list through its anchor: word 0 of an entry
// names the next (the anchor after the last), word 1 the previous (the
// anchor before the first); the anchor's two words name the first and the
// last entry.
#pragma once

#include <cstdint>
#include <vector>

#include "world/model.h"

namespace pqdsim {

// One entry of a load list as the firmware writes it.
struct ListedProgram {
    uint32_t address; // image header in the flash window, or program in RAM
    uint32_t size;
    uint32_t programId;
    uint32_t secondWord;
};

// The flash load list rebuilt from the chain, images whose program id is 0
// or erased left out.
void rebuildFlashLoadList(Adapter &a);

// The RAM load list holding these programs.
void writeRamLoadList(Adapter &a, const std::vector<ListedProgram> &programs);

} // namespace pqdsim

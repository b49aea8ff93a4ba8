// Power cuts, armed through the control interface: the power of an adapter
// fails at the nth coming call of a kind (a block command, a memory write,
// any mailbox command, or any step: a mailbox command or a memory write).
// The call on which it falls is not done, an image the firmware was
// receiving is lost, and the firmware starts again from what its flash
// holds. Each kind counts the calls it passed since it was armed, so that
// a test can learn how many steps a path takes and then cut at each. The
// cuts are the adapter's, kept in the state every process shares: a cut one
// process arms falls on the call of whichever process comes to it; the part
// "power" saves them as one item.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "world/model.h"

namespace pqdsim {

enum class PowerCutPoint : uint32_t {
    BlockCommand = 1,   // flash and download commands carrying a block
    MemoryWrite = 2,    // WriteMem
    MailboxCommand = 3, // every mailbox command the firmware receives
    Step = 4,           // a mailbox command or a memory write
};
inline constexpr uint32_t kPowerCutKinds = 4;
inline constexpr uint32_t kNeverCut = 0xFFFFFFFFu; // armed to count only

const Part &powerPart();

bool validCutPoint(uint32_t point);

// Arms the cut of one kind at the nth coming call (0 disarms), its count
// of calls passed begun anew.
void armPowerCut(Adapter &a, PowerCutPoint point, uint32_t nth);

// The calls of that kind passed since it was armed, the one the cut fell
// on included.
uint32_t cutPointsPassed(const Adapter &a, PowerCutPoint point);

// Counts one call against the cuts armed for the kinds it belongs to. When
// a cut falls on it, the power goes as described above; returns true. Call
// with the world locked.
bool cutsPower(Adapter &a, std::initializer_list<PowerCutPoint> kinds);

} // namespace pqdsim

// The one world the simulator serves: its loading, the lock every call
// holds, and the state every process on the host shares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "world/model.h"

namespace pqdsim {

// Everything the simulator keeps is guarded by this lock, which a call
// holds while it works on the world. The outermost holder of a call that
// changes the world also holds the lock of the shared state between
// processes: it takes it and reads what other processes changed first, and
// when it lets go, it saves what the call changed (Part::changed) as one
// change of the state. A call that only reads takes the lock between
// processes only when other processes changed the state since this one
// last looked, to read their changes.
enum class Access { Read, Change };
class WorldLock {
  public:
    explicit WorldLock(Access access);
    ~WorldLock();
    WorldLock(const WorldLock &) = delete;
    WorldLock &operator=(const WorldLock &) = delete;
};
WorldLock lockWorld();
WorldLock readWorld();
// Makes the world's keeper before the caller's own static object, so that
// it outlives that object, without taking the world's lock (a static made
// under another thread's lock would wait for it).
void keepWorldBeyond();

// The world in force; loaded on first use from PQD_SIM_WORLD or the
// built-in default, with the state it has in the state directory (begun
// there when it has none). Call with the lock held.
World &world();

// The adapter (and port) of the world in force: by findAdapter only while
// the library is initialised (InitDiagEnv), by worldAdapter always; null
// when there is none. Call with the lock held.
Adapter *findAdapter(uint32_t index);
Port *findPort(uint32_t adapter, uint32_t port);
Adapter *worldAdapter(uint32_t index);
Port *worldPort(uint32_t adapter, uint32_t port);

// Counts up with every change of what a name server sees (link states,
// discovered ports, fabric names), made here or read from the state.
uint64_t fabricRevision();
void fabricChanged();

// Parses a world description. On failure returns nothing and sets `error`
// to a message naming `source` and the offending field.
std::optional<World> parseWorld(std::string_view text, std::string_view source, std::string &error);

// Replaces the world in force and begins its state anew; on failure the
// simulator serves no adapters.
bool installWorldText(std::string_view text, std::string_view source);

// Refuses the world with `message`: the simulator serves no adapters until
// a world is installed or it starts over.
void refuseWorld(const std::string &message);

// Back to the world of PQD_SIM_WORLD or the built-in one, its state begun
// anew.
void startOver();

// The message of the last world or state that was refused, empty if none.
std::string lastWorldError();

// The built-in world: four adapters of both driver generations.
std::string_view defaultWorldText();

// The state in use.
struct StateInUse {
    std::string world;     // the world file, or what else the world came from
    std::string directory; // empty when the state is kept in the process alone
    std::string file;
    uint64_t bytes = 0;
    uint64_t changes = 0; // since the state began
};
// Nothing, with `error`, when the world or its state was refused.
std::optional<StateInUse> stateInUse(std::string &error);

// Compares the world in force with what its saved state holds; the first
// difference, or nothing when they agree (or the state is the process's).
std::optional<std::string> differenceFromState();

// What tells the state apart from others on the event wire: the state
// file, empty when the state is kept in the process alone.
std::string stateIdentity();

} // namespace pqdsim

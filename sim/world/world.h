// The one world the simulator serves, its loading and its lock.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "world/model.h"

namespace pqdsim {

// Everything the simulator keeps is guarded by this lock.
std::unique_lock<std::recursive_mutex> lockWorld();

// The world in force; loaded on first use from PQD_SIM_WORLD or the
// built-in default. Call with the lock held.
World &world();

// Parses a world description. On failure returns nothing and sets `error`
// to a message naming `source` and the offending field.
std::optional<World> parseWorld(std::string_view text, std::string_view source, std::string &error);

// Replaces the world in force; on failure the simulator serves no adapters.
bool installWorldText(std::string_view text, std::string_view source);

// Forgets the world in force; the next use loads it again.
void forgetWorld();

// The message of the last world that was refused, empty if none.
std::string lastWorldError();

// The built-in world: four adapters of both driver generations.
std::string_view defaultWorldText();

// Index checks shared by every operation: null unless the library is
// initialised and the adapter (and port) exist.
Adapter *findAdapter(uint32_t index);
Port *findPort(uint32_t adapter, uint32_t port);

} // namespace pqdsim

#include "world/world.h"

#include "board/board.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pqdsim {

namespace {

constexpr const char *kWorldVariable = "PQD_SIM_WORLD";

struct State {
    std::recursive_mutex mutex;
    std::optional<World> world; // nothing until loaded
    World empty;                // served after a refused world
    bool refused = false;
    std::string error;
};

State &state() {
    static State s;
    return s;
}

void refuse(const std::string &message) {
    State &s = state();
    s.world.reset();
    s.refused = true;
    s.error = message;
    std::fprintf(stderr, "pqd simulator: %s\n", message.c_str());
}

void loadFromEnvironment() {
    const char *file = std::getenv(kWorldVariable);
    if (!file || !*file) {
        installWorldText(defaultWorldText(), "built-in world");
        return;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        refuse(std::string(file) + ": cannot be read");
        return;
    }
    std::ostringstream text;
    text << in.rdbuf();
    installWorldText(text.str(), file);
}

} // namespace

std::unique_lock<std::recursive_mutex> lockWorld() { return std::unique_lock(state().mutex); }

World &world() {
    State &s = state();
    if (!s.world && !s.refused)
        loadFromEnvironment();
    return s.world ? *s.world : s.empty;
}

bool installWorldText(std::string_view text, std::string_view source) {
    auto lock = lockWorld();
    std::string error;
    std::optional<World> parsed = parseWorld(text, source, error);
    if (!parsed) {
        refuse(error);
        return false;
    }
    for (Adapter &a : parsed->adapters)
        powerOn(a);
    static uint64_t loaded = 0;
    parsed->id = ++loaded;
    State &s = state();
    s.world = std::move(parsed);
    s.refused = false;
    s.error.clear();
    return true;
}

void forgetWorld() {
    auto lock = lockWorld();
    State &s = state();
    s.world.reset();
    s.refused = false;
    s.error.clear();
    s.empty = World{};
}

std::string lastWorldError() {
    auto lock = lockWorld();
    return state().error;
}

Adapter *findAdapter(uint32_t index) {
    World &w = world();
    return w.initialised && index < w.adapters.size() ? &w.adapters[index] : nullptr;
}

Port *findPort(uint32_t adapter, uint32_t port) {
    Adapter *a = findAdapter(adapter);
    return a && port < a->ports.size() ? &a->ports[port] : nullptr;
}

} // namespace pqdsim

#include "world/world.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "state/digest.h"
#include "state/private_directory.h"
#include "state/state_directory.h"
#include "state/state_file.h"
#include "world/world_state.h"
#include "world/world_text.h"

namespace pqdsim {

namespace {

constexpr const char *kWorldVariable = "PQD_SIM_WORLD";
constexpr const char *kBuiltIn = "built-in world";

struct Holder {
    std::recursive_mutex mutex;
    unsigned depth = 0;
    std::optional<World> world; // nothing until loaded
    World empty;                // served after a refused world or state
    bool refused = false;
    std::string error;
    // A world loaded through the control interface, in force until reset.
    std::optional<std::string> loadedText;
    std::string loadedSource;
    // The text of the world in force, to read it anew, and its source.
    std::string text, source;
    bool beginAnew = false; // the next load begins the state anew
    std::unique_ptr<state::StateFile> store; // null: the state is kept in the process
    bool storeLocked = false;
    std::vector<ItemKey> pending; // changed by the call that holds the lock
};

Holder &holder() {
    static Holder h;
    return h;
}

uint64_t revision = 0; // of what a name server sees; under the lock

uint64_t nextWorldId() {
    static uint64_t loaded = 0;
    return ++loaded;
}

void report(const std::string &message) { std::fprintf(stderr, "pqd simulator: %s\n", message.c_str()); }

void refuse(const std::string &message) {
    Holder &h = holder();
    h.world.reset();
    h.pending.clear();
    h.refused = true;
    h.error = message;
    report(message);
}

// The text of the world to load and where it comes from: the world the
// control interface loaded, the file PQD_SIM_WORLD names, or the built-in
// one. False (refused) when the file cannot be read.
bool chooseWorldText() {
    Holder &h = holder();
    if (h.loadedText) {
        h.text = *h.loadedText;
        h.source = h.loadedSource;
        return true;
    }
    const char *file = secure_getenv(kWorldVariable); // as a set-user-ID program must
    if (!file || !*file) {
        h.text = defaultWorldText();
        h.source = kBuiltIn;
        return true;
    }
    std::string error;
    if (!readWorldFile(file, h.text, error)) {
        refuse(error);
        return false;
    }
    h.source = file;
    return true;
}

// The world the text in force makes (`parsed`, when already parsed),
// connected and not yet powered on; nothing, with `error`, when the text
// is refused.
std::optional<World> connectedWorld(std::optional<World> parsed, std::string &error) {
    Holder &h = holder();
    if (!parsed)
        parsed = parseWorld(h.text, h.source, error);
    if (parsed) {
        buildAll(*parsed);
        parsed->id = nextWorldId();
    }
    return parsed;
}

// The world in force again, as its text (parsed once already) makes it.
World freshWorld() {
    std::string error;
    return std::move(*connectedWorld(std::nullopt, error));
}

bool lockStore() {
    Holder &h = holder();
    std::string error;
    if (h.storeLocked)
        return true;
    if (!h.store->lock(error)) {
        refuse(error);
        return false;
    }
    h.storeLocked = true;
    return true;
}

// The world powers on and its state begins with what it holds then.
bool begin(World &w) {
    Holder &h = holder();
    powerOnAll(w);
    h.pending.clear();
    std::string error;
    if (h.store && !h.store->rewrite(wholeState(w), 0, error)) {
        refuse(error);
        return false;
    }
    return true;
}

// The state of the world `w` (parsed and connected): begun anew, or read
// from the state directory into `w`. False when refused.
bool openState(World &w) {
    Holder &h = holder();
    bool anew = std::exchange(h.beginAnew, false);
    std::optional<std::filesystem::path> dir = state::stateDirectory();
    if (!dir) {
        h.store.reset();
        h.storeLocked = false;
        return begin(w);
    }
    std::string error;
    uint64_t digest = state::digest(h.text);
    std::optional<std::filesystem::path> own = state::worldDirectory(*dir, digest, error);
    if (!own) {
        refuse(error);
        return false;
    }
    if (!h.store || h.store->path().parent_path() != *own) {
        h.store = std::make_unique<state::StateFile>(*own, state::Identity{digest, h.source, stateCapacity(w)});
        h.storeLocked = false;
    }
    if (!lockStore())
        return false;
    if (anew)
        return begin(w);
    auto read = h.store->read([] {}, [&](const state::Record &r) { return loadRecord(w, r); }, error);
    if (!read) {
        refuse(error);
        return false;
    }
    h.pending.clear();
    return *read != state::StateFile::Read::Missing || begin(w);
}

// Loads the world in force (`parsed`, when already parsed) with its state.
void load(std::optional<World> parsed = std::nullopt) {
    Holder &h = holder();
    if (!parsed && !chooseWorldText())
        return;
    std::string error;
    parsed = connectedWorld(std::move(parsed), error);
    if (!parsed) {
        refuse(error);
        return;
    }
    if (!openState(*parsed))
        return;
    h.world = std::move(parsed);
    h.refused = false;
    h.error.clear();
}

// What other processes changed since this one last looked.
void catchUp() {
    Holder &h = holder();
    std::optional<World> incoming;
    World *target = &*h.world;
    std::string error;
    auto read = h.store->read(
        [&] {
            incoming = freshWorld();
            target = &*incoming;
        },
        [&](const state::Record &r) { return loadRecord(*target, r); }, error);
    if (!read) {
        refuse(error);
        return;
    }
    switch (*read) {
    case state::StateFile::Read::Unchanged:
        return;
    case state::StateFile::Read::Added:
        fabricChanged();
        return;
    case state::StateFile::Read::Missing: // removed: the world begins again
        incoming = freshWorld();
        if (!begin(*incoming))
            return;
        break;
    case state::StateFile::Read::Whole:
        break;
    }
    carryOver(*h.world, *incoming);
    h.world = std::move(incoming);
}

// Saves what the call changed as one change of the state.
void commit() {
    Holder &h = holder();
    if (h.pending.empty() || !h.world)
        return;
    std::vector<state::Record> records = changedItems(*h.world, std::move(h.pending));
    h.pending.clear();
    std::string error;
    bool saved = h.store->append(records, error) &&
                 (!h.store->outgrown() || h.store->rewrite(wholeState(*h.world), h.store->changes(), error));
    if (!saved) {
        report(error);
        h.store->forget(); // the next call reads the state as it is
    }
}

void enter(Access access) {
    Holder &h = holder();
    if (h.world && h.store && (access == Access::Change || !h.store->current()) && lockStore())
        catchUp();
}

void leave() {
    Holder &h = holder();
    if (h.store && !h.pending.empty() && !h.storeLocked && lockStore() && !h.store->current()) {
        // Made by a call that was to read only, while another process
        // changed the state: what it made cannot stand.
        report("a change made while reading the state is lost: " + std::string(partInSlot(h.pending.front().slot).name()));
        h.store->forget();
        h.pending.clear();
    }
    if (h.store && h.storeLocked) {
        commit();
        h.store->unlock();
        h.storeLocked = false;
    }
    h.pending.clear();
}

} // namespace

WorldLock::WorldLock(Access access) {
    Holder &h = holder();
    h.mutex.lock();
    if (h.depth++ == 0)
        enter(access);
}

WorldLock::~WorldLock() {
    Holder &h = holder();
    if (--h.depth == 0)
        leave();
    h.mutex.unlock();
}

WorldLock lockWorld() { return WorldLock(Access::Change); }
WorldLock readWorld() { return WorldLock(Access::Read); }
void keepWorldBeyond() { (void)holder(); }

uint64_t fabricRevision() { return revision; }
void fabricChanged() { ++revision; }

World &world() {
    Holder &h = holder();
    if (!h.world && !h.refused)
        load();
    return h.world ? *h.world : h.empty;
}

void noteChange(const Part &part, uint32_t adapter, uint32_t item) {
    if (part.shared())
        holder().pending.push_back({part.slot(), adapter, item});
}

bool installWorldText(std::string_view text, std::string_view source) {
    auto lock = lockWorld();
    Holder &h = holder();
    std::string error;
    std::optional<World> parsed = parseWorld(text, source, error);
    h.world.reset();
    if (!parsed) {
        h.loadedText.reset();
        refuse(error);
        return false;
    }
    h.loadedText = std::string(text);
    h.loadedSource = source;
    h.beginAnew = true;
    h.text = *h.loadedText;
    h.source = h.loadedSource;
    load(std::move(parsed));
    return h.world.has_value();
}

void refuseWorld(const std::string &message) {
    auto lock = lockWorld();
    holder().loadedText.reset();
    refuse(message);
}

void startOver() {
    auto lock = lockWorld();
    Holder &h = holder();
    h.world.reset();
    h.refused = false;
    h.error.clear();
    h.loadedText.reset();
    h.beginAnew = true;
    h.empty = World{};
    (void)world();
}

std::string lastWorldError() {
    auto lock = readWorld();
    return holder().error;
}

Adapter *worldAdapter(uint32_t index) {
    World &w = world();
    return index < w.adapters.size() ? &w.adapters[index] : nullptr;
}

Port *worldPort(uint32_t adapter, uint32_t port) {
    Adapter *a = worldAdapter(adapter);
    return a && port < a->ports.size() ? &a->ports[port] : nullptr;
}

Adapter *findAdapter(uint32_t index) { return world().initialised ? worldAdapter(index) : nullptr; }

Port *findPort(uint32_t adapter, uint32_t port) {
    Adapter *a = findAdapter(adapter);
    return a && port < a->ports.size() ? &a->ports[port] : nullptr;
}

std::optional<StateInUse> stateInUse(std::string &error) {
    auto lock = readWorld();
    Holder &h = holder();
    (void)world();
    if (!h.world) {
        error = h.error;
        return std::nullopt;
    }
    StateInUse in{h.source, "", "", 0, 0};
    if (h.store) {
        in.file = h.store->path().string();
        in.directory = h.store->path().parent_path().parent_path().string();
        in.bytes = h.store->size();
        in.changes = h.store->changes();
    }
    return in;
}

std::optional<std::string> differenceFromState() {
    auto lock = readWorld();
    Holder &h = holder();
    (void)world();
    if (!h.world || !h.store)
        return std::nullopt;
    World saved = freshWorld();
    state::StateFile copy(h.store->path().parent_path(), h.store->identity());
    std::string error;
    if (!copy.read([] {}, [&](const state::Record &r) { return loadRecord(saved, r); }, error))
        return error;
    return firstDifference(*h.world, saved);
}

std::string stateIdentity() {
    auto lock = readWorld();
    Holder &h = holder();
    return h.world && h.store ? h.store->path().string() : std::string();
}

} // namespace pqdsim

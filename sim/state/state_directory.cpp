#include "state/state_directory.h"

#include <unistd.h>

#include <cstdio>

#include "state/private_directory.h"

namespace pqdsim::state {

namespace {

std::optional<std::filesystem::path> absolute(const char *variable) {
    const char *value = environmentPath(variable);
    if (!value || *value != '/')
        return std::nullopt;
    return std::filesystem::path(value);
}

} // namespace

std::optional<std::filesystem::path> stateDirectory() {
    if (const char *named = environmentPath(kStateVariable))
        return *named ? std::optional(std::filesystem::path(named)) : std::nullopt;
    if (auto stateHome = absolute("XDG_STATE_HOME"))
        return *stateHome / "pqdsim";
    if (auto home = absolute("HOME"))
        return *home / ".local/state/pqdsim";
    return std::filesystem::path("/tmp/pqdsim-state-" + std::to_string(::geteuid()));
}

std::optional<std::filesystem::path> worldDirectory(const std::filesystem::path &dir, uint64_t world,
                                                    std::string &error) {
    char name[32];
    std::snprintf(name, sizeof name, "world-%016llx", static_cast<unsigned long long>(world));
    std::filesystem::path own = dir / name;
    if (!privateDirectory(dir.string(), error) || !privateDirectory(own.string(), error))
        return std::nullopt;
    return own;
}

} // namespace pqdsim::state

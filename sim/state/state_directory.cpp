/*
 * Chooses a path for the saved state from the environment, then makes the directory of one world
 * in it. stateDirectory() only builds a path; nothing is created or checked until worldDirectory()
 * gets that path.
 */
#include "state/state_directory.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "state/private_directory.h"

namespace pqdsim::state {

namespace {

constexpr const char *kStateVariable = "PQD_SIM_STATE";

// A directory an environment variable names, when it names one absolutely.
std::optional<std::filesystem::path> absolute(const char *value) {
    if (!value || *value != '/')
        return std::nullopt;
    return std::filesystem::path(value);
}

} // namespace

std::optional<std::filesystem::path> stateDirectory() {
    // Set but empty ends the search here instead of falling through to the next variable. A
    // relative name is passed on as it is, for worldDirectory() to refuse.
    if (const char *named = secure_getenv(kStateVariable))
        return *named ? std::optional(std::filesystem::path(named)) : std::nullopt;
    if (auto stateHome = absolute(secure_getenv("XDG_STATE_HOME")))
        return *stateHome / "pqdsim";
    if (auto home = absolute(secure_getenv("HOME")))
        return *home / ".local/state/pqdsim";
    return std::filesystem::path("/tmp/pqdsim-state-" + std::to_string(::geteuid()));
}

std::optional<std::filesystem::path> worldDirectory(const std::filesystem::path &dir, uint64_t world,
                                                    std::string &error) {
    char name[32];
    // Zero-padded to sixteen digits: world 0x2a gives "world-000000000000002a", 22 characters.
    std::snprintf(name, sizeof name, "world-%016llx", static_cast<unsigned long long>(world));
    std::filesystem::path own = dir / name;
    if (!dir.is_absolute()) { // only PQD_SIM_STATE may name one so
        error = std::string(kStateVariable) + " names a relative directory (\"" + dir.string() +
                "\"), which would be another one in every working directory: name it from the root (\"/\")";
        return std::nullopt;
    }
    // The parent goes first; if it is refused, the world's directory is not attempted and the
    // error stays the parent's.
    if (!privateDirectory(dir.string(), error) || !privateDirectory(own.string(), error))
        return std::nullopt;
    return own;
}

} // namespace pqdsim::state

#include "access/served_adapters.h"

#include <dlfcn.h>

#include <cstddef>
#include <type_traits>

#if KORVAN_WITH_SIMULATOR
#include "pqdsim/control.h"
#endif

namespace krvadm {

namespace {

// pqdsim_last_error of the simulator's control interface, looked up when
// krvadm runs: the maker's library may stand in the simulator's place.
using LastError = std::size_t (*)(char *buffer, std::size_t size);
#if KORVAN_WITH_SIMULATOR
static_assert(std::is_same_v<LastError, decltype(&pqdsim_last_error)>);
#endif
constexpr const char *kLastError = "pqdsim_last_error";

} // namespace

bool adaptersRefused() {
    auto lastError = reinterpret_cast<LastError>(dlsym(RTLD_DEFAULT, kLastError));
    return lastError && lastError(nullptr, 0) > 0;
}

} // namespace krvadm

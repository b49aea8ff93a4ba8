// krvadm -V: the tool's version, the libraries it runs with and whether the
// common library is told of ours.
#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "korvan/frame.h"
#include "library.h"
#include "pqd/pqd.h"
#include "version.h"

namespace krvadm {

namespace {

// The file a loaded symbol comes from, its links followed.
std::string fileOf(void *symbol) {
    Dl_info info{};
    if (dladdr(symbol, &info) == 0 || !info.dli_fname)
        return {};
    char real[PATH_MAX];
    return realpath(info.dli_fname, real) ? std::string(real) : std::string(info.dli_fname);
}

// "1.0.0" of ".../libkorvanhbaapi.so.1.0.0"; "unknown" without one.
std::string versionOfFile(const std::string &file) {
    std::size_t at = file.rfind(".so.");
    return at == std::string::npos ? std::string("unknown") : file.substr(at + 4);
}

std::string libraryLine(const char *what, void *symbol, const std::string &more) {
    std::string file = fileOf(symbol);
    if (file.empty())
        return fmt::format("{}: not found", what);
    return fmt::format("{}: {} {}{}", what, versionOfFile(file), file, more);
}

} // namespace

std::string versionText() {
    // The simulator answers to its control interface; the maker's library does not.
    bool simulator = dlsym(RTLD_DEFAULT, "pqdsim_reset") != nullptr;
    Registration registration = checkRegistration();
    std::string registered = registration.name
                                 ? fmt::format("lists the library as {}", *registration.name)
                                 : fmt::format("does not list the library (korvan-hbaconf add {} {} registers it)",
                                               KORVAN_HBACONF_NAME, registration.library);
    return fmt::format("krvadm {}\n{}\n{}\n/etc/hba.conf: {}", KRVADM_VERSION,
                       libraryLine("library", reinterpret_cast<void *>(&HBA_RegisterLibraryV2), ""),
                       libraryLine("adapter access library", reinterpret_cast<void *>(&InitDiagEnv),
                                   simulator ? " (the simulator)" : ""),
                       registered);
}

} // namespace krvadm

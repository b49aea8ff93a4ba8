// krvadm -V: the tool's version, the libraries it runs with and whether the
// common library is told of ours.
#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "korvan/frame.h"
#include "access/library.h"
#include "pqd/pqd.h"
#include "version.h"

namespace krvadm {

namespace {

std::string libraryLine(const char *what, const LoadedLibrary &l, const std::string &more) {
    // An empty file means the loader could not place the symbol, so the version is not looked at.
    if (l.file.empty())
        return fmt::format("{}: not found", what);
    // A file without a version prints "unknown". The suffix follows the path directly, so it must
    // bring its own leading space.
    return fmt::format("{}: {} {}{}", what, l.version.empty() ? "unknown" : l.version, l.file, more);
}

} // namespace

LoadedLibrary loadedLibrary(const void *symbol) {
    LoadedLibrary out;
    Dl_info info{};
    // dladdr returns 0 on failure; both strings then stay empty.
    if (dladdr(symbol, &info) == 0 || !info.dli_fname)
        return out;
    char real[PATH_MAX];
    // Links are followed first because the loader may have opened a short name such as libx.so.1,
    // whose target libx.so.1.0.0 carries the full version. If realpath fails, the loader's own
    // path is kept.
    out.file = realpath(info.dli_fname, real) ? std::string(real) : std::string(info.dli_fname);
    // The version is what follows the last ".so.": libx.so.1.0.0 gives "1.0.0", a plain libx.so
    // leaves it empty.
    std::size_t at = out.file.rfind(".so.");
    if (at != std::string::npos)
        out.version = out.file.substr(at + 4);
    return out;
}

Versions versions() {
    // The simulator answers to its control interface; the maker's library does not.
    return {KRVADM_VERSION, loadedLibrary(reinterpret_cast<const void *>(&HBA_RegisterLibraryV2)),
            loadedLibrary(reinterpret_cast<const void *>(&InitDiagEnv)),
            dlsym(RTLD_DEFAULT, "pqdsim_reset") != nullptr};
}

std::string versionText() {
    Versions v = versions();
    Registration registration = checkRegistration();
    // The name is optional and read only when set; otherwise the text gives the command that
    // registers the library.
    std::string registered = registration.name
                                 ? fmt::format("lists the library as {}", *registration.name)
                                 : fmt::format("does not list the library (korvan-hbaconf add {} {} registers it)",
                                               KORVAN_HBACONF_NAME, registration.library);
    return fmt::format("krvadm {}\n{}\n{}\n/etc/hba.conf: {}", v.tool, libraryLine("library", v.library, ""),
                       libraryLine("adapter access library", v.adapterAccess, v.simulator ? " (the simulator)" : ""),
                       registered);
}

Report versionReport() {
    Versions v = versions();
    Registration registration = checkRegistration();
    auto library = [](const LoadedLibrary &l) {
        return Record{{"version", "Version", l.version}, {"file", "File", l.file}};
    };
    Record access = library(v.adapterAccess);
    access.push_back({"simulator", "Simulator", v.simulator});
    return Report()
        .record("krvadm", "krvadm", {{"version", "Version", v.tool}})
        .record("library", "Library", library(v.library))
        .record("adapter_access_library", "Adapter access library", std::move(access))
        .record("hba_conf", "/etc/hba.conf",
                {{"lists_library", "Lists the library", registration.name.has_value()},
                 {"name", "Name", registration.name.value_or("")},
                 {"library", "Library", registration.library}});
}

} // namespace krvadm

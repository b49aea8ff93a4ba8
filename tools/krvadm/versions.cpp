/*
 * Asks the loader which file provides a given function and takes the version from that file's
 * name, link targets included.
 */
#include "versions.h"

#include <dlfcn.h>

#include <filesystem>
#include <regex>

#include "korvan/frame.h"
#include "pqd/pqd.h"

namespace krvadm {

LoadedLibrary loadedLibrary(const void *symbol) {
    LoadedLibrary out;
    Dl_info info{};
    if (dladdr(symbol, &info) == 0 || !info.dli_fname)
        return out;
    out.file = info.dli_fname;
    std::error_code error;
    std::string real = std::filesystem::canonical(out.file, error).filename().string();
    static const std::regex kVersioned(R"(.*\.so\.([0-9]+(\.[0-9]+)*))");
    std::smatch m;
    // The whole name must match: libx.so.1.0.0 gives "1.0.0", while libx.so or a failed lookup
    // leaves the version empty.
    if (!error && std::regex_match(real, m, kVersioned))
        out.version = m[1].str();
    return out;
}

Versions versions() {
    return {KRVADM_VERSION, loadedLibrary(reinterpret_cast<const void *>(&HBA_RegisterLibraryV2)),
            loadedLibrary(reinterpret_cast<const void *>(&InitDiagEnv))};
}

} // namespace krvadm

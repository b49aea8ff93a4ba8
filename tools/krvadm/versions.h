// The versions of what krvadm runs: the tool itself, the vendor library and
// the adapter access library as the loader found them.
#pragma once

#include <string>

namespace krvadm {

struct LoadedLibrary {
    std::string file;    // the path the loader opened ("" when unknown)
    std::string version; // from the name of the file it leads to (1.0.0), "" when it has none
};

// The library that provides `symbol`.
LoadedLibrary loadedLibrary(const void *symbol);

struct Versions {
    std::string tool;
    LoadedLibrary library;       // the vendor library (libkorvanhbaapi)
    LoadedLibrary adapterAccess; // the adapter access library (libpqd)
};
Versions versions();

} // namespace krvadm

// The versions of what krvadm runs: the tool itself, the vendor library and
// the adapter access library as the loader found them (krvadm -V, metrics,
// support archives).
#pragma once

#include <string>

#include "print/report.h"

namespace krvadm {

struct LoadedLibrary {
    std::string file;    // with its links followed; "" when the loader does not say
    std::string version; // "1.0.0" of ".../libkorvanhbaapi.so.1.0.0"; "" without one
};
// The library that provides `symbol`.
LoadedLibrary loadedLibrary(const void *symbol);

struct Versions {
    std::string tool;
    LoadedLibrary library;       // the vendor library
    LoadedLibrary adapterAccess; // the adapter access library
    bool simulator = false;      // the adapter access library is the simulator
};
Versions versions();

// "krvadm 1.0.0", then the vendor library's and the adapter access
// library's versions and files, and whether /etc/hba.conf lists ours.
std::string versionText();
// The same as a report, for --json: {"krvadm": "1.0.0", "library": {"version",
// "file"}, "adapter_access_library": {"version", "file", "simulator"},
// "hba_conf": {"lists_library", "name", "library"}}.
Report versionReport();

} // namespace krvadm

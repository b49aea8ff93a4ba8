// Fuzzes the configuration file engine: every reading and editing binding
// operation runs on the input as the file's text, and the invariants of
// bindings_check.h must hold.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bindings_check.h"

namespace {

std::filesystem::path gRoot;

void removeRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(gRoot, ignored);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // A memory file system keeps the synced rewrites fast when there is one.
    std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / "korvan-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    gRoot = pattern;
    std::filesystem::create_directories(gRoot / "etc");
    setenv("KORVAN_ROOT", gRoot.c_str(), 1);
    std::atexit(removeRoot);
    korvan::fuzz::Checker::prepareAdapter();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static korvan::fuzz::Checker checker(gRoot, [](const std::string &what) {
        std::fprintf(stderr, "binding invariant broken: %s\n", what.c_str());
        std::abort();
    });
    checker.run(std::string_view(reinterpret_cast<const char *>(data), size));
    return 0;
}

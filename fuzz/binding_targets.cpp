// The fuzz target of the driver configuration file: every reading and
// editing binding operation on the input as the file's text, under a file
// root of its own, with the invariants of bindings_check.h.
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "bindings_check.h"
#include "fuzz_targets.h"

namespace korvan::fuzz {

namespace {

namespace fs = std::filesystem;

fs::path gRoot;

void removeRoot() {
    std::error_code ignored;
    fs::remove_all(gRoot, ignored);
}

// The target's file root, made on first use (in memory when the system has
// a memory file system, which keeps the synced rewrites fast) and removed
// when the process ends.
const fs::path &targetRoot() {
    if (gRoot.empty()) {
        fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "korvan-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        gRoot = pattern;
        fs::create_directories(gRoot / "etc");
        std::atexit(removeRoot);
    }
    return gRoot;
}

// The root, adapter 0 and the adapter count are the target's for one run,
// and as they were afterwards.
class Stage {
  public:
    Stage() : count_(AdapterNum), adapter_(adapters[0]) {
        if (const char *root = getenv("KORVAN_ROOT"))
            root_ = root;
        setenv("KORVAN_ROOT", targetRoot().c_str(), 1);
        Checker::prepareAdapter();
    }
    ~Stage() {
        AdapterNum = count_;
        adapters[0] = adapter_;
        if (root_)
            setenv("KORVAN_ROOT", root_->c_str(), 1);
        else
            unsetenv("KORVAN_ROOT");
    }
    Stage(const Stage &) = delete;
    Stage &operator=(const Stage &) = delete;

  private:
    uint32_t count_;
    AdapterInfo adapter_;
    std::optional<std::string> root_;
};

} // namespace

int bindingEdits(const uint8_t *data, std::size_t size) {
    Stage stage;
    Checker checker(targetRoot(), [](const std::string &what) {
        std::fprintf(stderr, "binding invariant broken: %s\n", what.c_str());
        std::abort();
    });
    checker.run(std::string_view(reinterpret_cast<const char *>(data), size));
    return 0;
}

} // namespace korvan::fuzz

// The fuzz target of the driver configuration file: every reading and
// editing binding operation on the input as the file's text, with the
// invariants of bindings_check.h, on a file system in memory (the engine's
// own file interface, so no input costs a system call).
#include <stdlib.h>

#include <cstdio>
#include <optional>
#include <string>

#include "bindings_check.h"
#include "fuzz_targets.h"
#include "memory_file_system.h"

namespace korvan::fuzz {

namespace {

// The file system in memory and the checker's adapter are the target's for
// one run, and as they were afterwards.
class Stage {
  public:
    Stage() : replaced_(cfg::useFileSystem(&files())) {}
    ~Stage() { cfg::useFileSystem(replaced_); }
    Stage(const Stage &) = delete;
    Stage &operator=(const Stage &) = delete;

    static MemoryFileSystem &files() {
        static MemoryFileSystem fs;
        return fs;
    }

  private:
    CheckerAdapter adapter_;
    cfg::FileSystem *replaced_;
};

} // namespace

int bindingEdits(const uint8_t *data, std::size_t size) {
    Stage stage;
    MemoryPlace place(Stage::files());
    Checker checker(place, [](const std::string &what) {
        std::fprintf(stderr, "binding invariant broken: %s\n", what.c_str());
        std::abort();
    });
    checker.run(std::string_view(reinterpret_cast<const char *>(data), size));
    return 0;
}

} // namespace korvan::fuzz

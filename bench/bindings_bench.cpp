// Each editing operation of the driver configuration file on files of 10,
// 1,000 and 100,000 binding lines, beside the tightest durable copy of the
// same file (one read, one write, sync, rename, sync of the directory) as the
// baseline: driver_config/CASE/LINES.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "korvan/bindings.h"
#include "korvan/frame.h"
#include "support/scale_worlds.h"

namespace {

namespace fs = std::filesystem;

// Times one edit of a driver configuration file per iteration. For each case, run builds a Fixture
// holding a private root, the environment variable and the adapter table entry, restores the file
// with the clock stopped, then calls the operation. The operations abort on failure, so a failed
// edit never yields a time.
constexpr uint32_t kInstance = 1;

// A root with /etc/ravn.conf linked to a file of `lines` WWPN binding lines
// of ten instances, and adapter 0 an adapter of instance 1.
class Fixture {
  public:
    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "korvan-bench-XXXXXX").string();
        // mkdtemp fills in the X characters in place, so pattern holds the real directory name
        // only after this call.
        if (!mkdtemp(pattern.data()))
            std::abort();
        root_ = pattern;
        fs::create_directories(root_ / "etc" / "ravn.d");
        // The link target is relative to etc, so it stays inside the private root; it dangles
        // until write first creates the file.
        fs::create_symlink("ravn.d/ravn.conf", root_ / "etc" / "ravn.conf");
        setenv("KORVAN_ROOT", root_.c_str(), 1);
        AdapterNum = 1;
        adapters[0].driverInstance = kInstance;
        std::strcpy(adapters[0].driverVersion, "7.3.2");
    }
    ~Fixture() {
        unsetenv("KORVAN_ROOT");
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(root_, ignored);
    }

    void write(const std::string &text) const {
        // The temporary stream closes at the end of this statement, so the whole text is flushed
        // before an operation opens the file.
        std::ofstream(file(), std::ios::binary | std::ios::trunc) << text;
    }
    fs::path file() const { return root_ / "etc" / "ravn.d" / "ravn.conf"; }

  private:
    fs::path root_;
};

// The baseline: the tightest durable copy of the same file. It is read
// into one buffer, written anew in one write, synced, renamed over a name of
// its own, and its directory synced.
void copyFile(const fs::path &from) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (in < 0 || fstat(in, &status) != 0)
        std::abort();
    std::string data(static_cast<std::size_t>(status.st_size), '\0');
    if (::read(in, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
        std::abort();
    close(in);
    const std::string to = from.string() + ".copy";
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || ::write(out, data.data(), data.size()) != static_cast<ssize_t>(data.size()) || fsync(out) != 0)
        std::abort();
    close(out);
    if (::rename(to.c_str(), (from.string() + ".moved").c_str()) != 0)
        std::abort();
    int directory = ::open(from.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0 || fsync(directory) != 0)
        std::abort();
    close(directory);
}

HBA_FCPBINDING2 oneEntry(uint32_t target, uint8_t last) {
    HBA_FCPBINDING2 b{};
    b.NumberOfEntries = 1;
    b.entry[0].type = HBA_BIND_TO_WWPN;
    b.entry[0].ScsiId.ScsiTargetNumber = target;
    HBA_WWN wwn{{0x5a, 0, 0, 0, 0, 0, 0, last}};
    b.entry[0].FcpId.PortWWN = wwn;
    return b;
}

template <typename Operation> void run(benchmark::State &state, Operation operation) {
    Fixture fixture;
    const std::string text = korvan::test::bindingConfig(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // Every iteration must start from the same text: a removal would otherwise meet a file it
        // had already edited.
        fixture.write(text);
        state.ResumeTiming();
        operation(fixture);
    }
    // The rate counts the size of the starting text, whatever the operation reads or writes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void copy(const Fixture &f) { copyFile(f.file()); }

void add(const Fixture &) {
    HBA_FCPBINDING2 b = oneEntry(254, 1);
    // The call's result and the entry's own status are separate, so both are checked.
    if (SetPersistentBindingV2(0, HBA_WWN{}, &b) != HBA_STATUS_OK || b.entry[0].status != HBA_STATUS_OK)
        std::abort();
}

void removeOne(const Fixture &) {
    HBA_FCPBINDING2 b = oneEntry(1, 1);
    // Replaces the 5a:00:00:00:00:00:00:01 that oneEntry made with 20:00:00:00:00:00:00:01.
    b.entry[0].FcpId.PortWWN = HBA_WWN{{0x20, 0, 0, 0, 0, 0, 0, 1}};
    if (RemovePersistentBinding(0, HBA_WWN{}, &b) != HBA_STATUS_OK)
        std::abort();
}

void removeAll(const Fixture &) {
    if (RemoveAllPersistentBindings(0, HBA_WWN{}) != HBA_STATUS_OK)
        std::abort();
}

void setSupport(const Fixture &) {
    if (SetBindingSupport(0, HBA_WWN{}, HBA_CAN_BIND_TO_WWNN) != HBA_STATUS_OK)
        std::abort();
}

void driver_config(benchmark::State &state, void (*operation)(const Fixture &)) { run(state, operation); }

void sizes(benchmark::internal::Benchmark *b) { b->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond); }

} // namespace

BENCHMARK_CAPTURE(driver_config, baseline, copy)->Apply(sizes);
BENCHMARK_CAPTURE(driver_config, add, add)->Apply(sizes);
BENCHMARK_CAPTURE(driver_config, remove, removeOne)->Apply(sizes);
BENCHMARK_CAPTURE(driver_config, remove_all, removeAll)->Apply(sizes);
BENCHMARK_CAPTURE(driver_config, set_support, setSupport)->Apply(sizes);

// Each editing operation of the driver configuration file on files of 10,
// 1,000 and 100,000 binding lines, beside a plain copy of the same file
// (read, write, sync, rename) as the baseline.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "korvan/bindings.h"
#include "korvan/frame.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kInstance = 1;

// A root with /etc/ravn.conf linked to a file of `lines` WWPN binding lines
// of ten instances, and adapter 0 an adapter of instance 1.
class Fixture {
  public:
    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "korvan-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        root_ = pattern;
        fs::create_directories(root_ / "etc" / "ravn.d");
        fs::create_symlink("ravn.d/ravn.conf", root_ / "etc" / "ravn.conf");
        setenv("KORVAN_ROOT", root_.c_str(), 1);
        AdapterNum = 1;
        adapters[0].driverInstance = kInstance;
        std::strcpy(adapters[0].driverVersion, "7.3.2");
    }
    ~Fixture() {
        unsetenv("KORVAN_ROOT");
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    static std::string text(int64_t lines) {
        std::string t = "# benchmark\nchar *ravn_fcp_bind_WWNN[] = {0};\n";
        char entry[80];
        for (int64_t i = 0; i < lines; ++i) {
            std::snprintf(entry, sizeof entry, "%s\"20%014llx:ravn%lldt%lld\",\n",
                          i == 0 ? "char *ravn_fcp_bind_WWPN[]= {" : "                             ",
                          static_cast<long long>(i), static_cast<long long>(i % 10), static_cast<long long>(i % 254));
            t += entry;
        }
        t += "                            0};\nchar *ravn_fcp_bind_DID[]  = {0};\n";
        t += "int ravn_fcp_bind_method = 2;\nint ravn_automap = 0;\nint ravn1_fcp_bind_method = 2;\nint ravn1_automap = 0;\n";
        return t;
    }

    void write(const std::string &text) const {
        std::ofstream(file(), std::ios::binary | std::ios::trunc) << text;
    }
    fs::path file() const { return root_ / "etc" / "ravn.d" / "ravn.conf"; }

  private:
    fs::path root_;
};

// The baseline: the same file read, written anew, synced and renamed.
void copyFile(const fs::path &from) {
    std::ifstream in(from, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    std::string data = s.str();
    fs::path to = from.string() + ".copy";
    int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()) || fsync(fd) != 0)
        std::abort();
    close(fd);
    fs::rename(to, from.string() + ".moved");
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
    const std::string text = Fixture::text(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        fixture.write(text);
        state.ResumeTiming();
        operation(fixture);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void Copy(benchmark::State &state) {
    run(state, [](const Fixture &f) { copyFile(f.file()); });
}

void Add(benchmark::State &state) {
    run(state, [](const Fixture &) {
        HBA_FCPBINDING2 b = oneEntry(254, 1);
        if (SetPersistentBindingV2(0, HBA_WWN{}, &b) != HBA_STATUS_OK || b.entry[0].status != HBA_STATUS_OK)
            std::abort();
    });
}

void Remove(benchmark::State &state) {
    run(state, [](const Fixture &) {
        HBA_FCPBINDING2 b = oneEntry(1, 1);
        b.entry[0].FcpId.PortWWN = HBA_WWN{{0x20, 0, 0, 0, 0, 0, 0, 1}};
        if (RemovePersistentBinding(0, HBA_WWN{}, &b) != HBA_STATUS_OK)
            std::abort();
    });
}

void RemoveAll(benchmark::State &state) {
    run(state, [](const Fixture &) {
        if (RemoveAllPersistentBindings(0, HBA_WWN{}) != HBA_STATUS_OK)
            std::abort();
    });
}

void SetSupport(benchmark::State &state) {
    run(state, [](const Fixture &) {
        if (SetBindingSupport(0, HBA_WWN{}, HBA_CAN_BIND_TO_WWNN) != HBA_STATUS_OK)
            std::abort();
    });
}

} // namespace

BENCHMARK(Copy)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Add)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Remove)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(RemoveAll)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(SetSupport)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

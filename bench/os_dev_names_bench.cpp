// The OS device names of a mapping of 1,000 LUNs, resolved one LUN at a time
// as the target-mapping operations do, against a /dev of 2,000 entries
// (a disk and a generic node per LUN). Reports the time per LUN; the names
// must scale linearly with the number of LUNs.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "korvan/frame.h"
#include "korvan/targets.h"
#include "pqdsim/control.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTargets = 4;
constexpr int kLunsPerTarget = 250;
constexpr uint32_t kHost = 7;

// One adapter whose port sees four targets of 250 disks each.
std::string mappingWorld() {
    std::string luns;
    for (int l = 0; l < kLunsPerTarget; ++l) {
        luns += l ? ", " : "";
        luns += R"({"lun": )";
        luns += std::to_string(l);
        luns += "}";
    }
    std::string targets;
    for (int t = 0; t < kTargets; ++t) {
        char target[160];
        std::snprintf(target, sizeof target,
                      R"(%s{"node_wwn": "50:00:00:00:00:00:00:%02x", "port_wwn": "50:00:00:00:00:00:01:%02x", )"
                      R"("scsi_target": %d, "luns": [)",
                      t ? ", " : "", t, t, t);
        targets += target;
        targets += luns;
        targets += "]}";
    }
    return R"({"adapters": [{"model": "KV8200", "node_wwn": "20:00:00:00:00:00:00:01",
        "driver_version": "8.0.16", "pci_id": 1, "scsi_host": )" +
           std::to_string(kHost) + R"(, "ports": [{"port_wwn": "10:00:00:00:00:00:00:01", "discovered": [)" +
           targets + "]}]}]}";
}

// The laid-out tree under a private root, made once for all benchmarks.
class Mapping {
  public:
    Mapping() {
        root_ = fs::temp_directory_path() / ("korvan-bench-" + std::to_string(getpid()));
        fs::create_directories(root_);
        setenv("KORVAN_ROOT", root_.c_str(), 1);
        std::string world = mappingWorld();
        char message[512] = {};
        if (pqdsim_load_world(world.c_str(), "benchmark world") != 0)
            error_ = "the benchmark world was refused";
        else if (int r = pqdsim_lay_out_tree(root_.c_str(), message, sizeof message); r != 0)
            error_ = message;
        fs::create_directories(root_ / "proc/scsi/ravn");
        for (int t = 0; t < kTargets; ++t)
            for (int l = 0; l < kLunsPerTarget; ++l)
                records_.push_back(record(t, l));
    }
    ~Mapping() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    const std::string &error() const { return error_; }
    std::size_t size() const { return records_.size(); }
    // Resolves every LUN's name in a copy of its field, as a mapping would.
    std::size_t resolveAll() const {
        std::size_t named = 0;
        char field[KORVAN_OS_DEVICE_NAME_SIZE];
        for (const auto &r : records_) {
            std::memcpy(field, r.data(), sizeof field);
            getTargetOSDevName(field, 0, reinterpret_cast<const ScsiDeviceAddress *>(field));
            named += field[0] == '/';
        }
        return named;
    }

  private:
    static std::vector<char> record(int target, int lun) {
        std::vector<char> field(KORVAN_OS_DEVICE_NAME_SIZE, 0);
        ScsiDeviceAddress a{};
        std::strcpy(a.driverName, "ravn");
        a.target = static_cast<uint32_t>(target);
        a.lun = static_cast<uint32_t>(lun);
        a.hostNo = kHost;
        std::memcpy(field.data(), &a, sizeof a);
        return field;
    }
    fs::path root_;
    std::string error_;
    std::vector<std::vector<char>> records_;
};

const Mapping &mapping() {
    static Mapping m;
    return m;
}

void setDriver(const char *version) {
    std::memset(adapters[0].driverVersion, 0, sizeof adapters[0].driverVersion);
    std::strncpy(adapters[0].driverVersion, version, sizeof adapters[0].driverVersion - 1);
}

// `version` picks the method: 8.0 scans /dev, 8.1 reads sysfs link names,
// 7.x probes procfs.
void resolveMapping(benchmark::State &state, const char *version) {
    const Mapping &m = mapping();
    if (!m.error().empty()) {
        state.SkipWithError(m.error().c_str());
        return;
    }
    setDriver(version);
    std::size_t named = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(named = m.resolveAll());
    if (named != m.size())
        state.SkipWithError("not every LUN got a name");
    state.counters["luns"] = static_cast<double>(m.size());
    state.counters["per_lun"] = benchmark::Counter(static_cast<double>(m.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(resolveMapping, dev_scan_8_0, "8.0.16")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(resolveMapping, sysfs_links_8_1, "8.1.2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(resolveMapping, procfs_7, "7.3.2")->Unit(benchmark::kMillisecond);

} // namespace

// The OS device names of a mapping of 1,000 and of 10,000 LUNs, resolved by
// the target-mapping entry point with each driver generation's method
// (8.0 scans /dev, 8.1 reads sysfs link names, 7.x probes procfs), beside
// the simulator's own mapping call (the same entries, without names) as the
// baseline. The tree the simulator lays out lies in memory, as /sys and
// /dev do; a disk and a generic node per LUN are in /dev.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "korvan/frame.h"
#include "pqdsim/control.h"
#include "support/file_tree.h"
#include "support/scale_worlds.h"
#include "vendor_library.h"

namespace {

using korvan::test::FileTree;
using korvan::test::mappingWorld;
using korvan::test::memoryFileTree;

constexpr const char *kBaselineDriver = "8.1.2"; // any: the simulator's call makes no names

struct Method {
    const char *driverVersion;
    bool baseline = false;   // the simulator's call instead of the entry point
    bool devNodes = false;   // needs the /dev nodes, which only root may make
};

// The tree of each size, laid out once; nothing when it could not be.
struct Tree {
    std::unique_ptr<FileTree> files;
    bool devNodes = false;
    std::string error;
};

Tree &treeOf(std::size_t luns) {
    static std::map<std::size_t, Tree> trees;
    Tree &tree = trees[luns];
    if (tree.files || !tree.error.empty())
        return tree;
    tree.files = memoryFileTree();
    std::string world = mappingWorld(luns, kBaselineDriver);
    char message[512] = {};
    int result = -1;
    if (pqdsim_load_world(world.c_str(), "benchmark world") == 0)
        result = pqdsim_lay_out_tree(tree.files->root().c_str(), message, sizeof message);
    if (result < 0)
        tree.error = std::string("the tree could not be laid out: ") + message;
    tree.devNodes = result == 0;
    return tree;
}

// Room for `entries` entries past the declared single one.
class Room {
  public:
    explicit Room(std::size_t entries) : entries_(entries), bytes_(sizeof(HBA_FCPTARGETMAPPING) + entries * sizeof(HBA_FCPSCSIENTRY)) {}
    HBA_FCPTARGETMAPPING *table() {
        auto *t = reinterpret_cast<HBA_FCPTARGETMAPPING *>(bytes_.data());
        t->NumberOfEntries = static_cast<HBA_UINT32>(entries_);
        return t;
    }

  private:
    std::size_t entries_;
    std::vector<uint8_t> bytes_;
};

void lun_names(benchmark::State &state, Method method) {
    auto luns = static_cast<std::size_t>(state.range(0));
    Tree &tree = treeOf(luns);
    if (!tree.error.empty() || (method.devNodes && !tree.devNodes)) {
        state.SkipWithError(tree.error.empty() ? "no device nodes: they need the right to create them" : tree.error.c_str());
        return;
    }
    setenv("KORVAN_ROOT", tree.files->root().c_str(), 1);
    pqdsim_reset();
    std::string world = mappingWorld(luns, method.driverVersion);
    pqdsim_load_world(world.c_str(), "benchmark world");
    const HBA_ENTRYPOINTSV2 &api = korvan::bench::vendorLibrary();
    api.LoadLibraryHandler();
    HBA_HANDLE handle = korvan::bench::openAdapter(api, 0);
    Room room(luns);
    HBA_STATUS status = HBA_STATUS_OK;
    for (auto _ : state) {
        pqdsim_journal_clear(); // the journal keeps a copy of every mapping
        status = method.baseline ? GetFcpTargetMapping(0, room.table())
                                 : api.GetFcpTargetMappingHandler(handle, room.table());
    }
    const char *first = room.table()->entry[0].ScsiId.OSDeviceName;
    if (status != HBA_STATUS_OK)
        state.SkipWithError("the mapping failed");
    else if (!method.baseline && first[0] != '/')
        state.SkipWithError("the first LUN got no name");
    api.CloseAdapterHandler(handle);
    api.FreeLibraryHandler();
    state.counters["per_lun"] = benchmark::Counter(static_cast<double>(luns), benchmark::Counter::kIsIterationInvariantRate |
                                                                                  benchmark::Counter::kInvert);
}

void sizes(benchmark::internal::Benchmark *b) { b->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime(); }

} // namespace

BENCHMARK_CAPTURE(lun_names, baseline, Method{kBaselineDriver, true})->Apply(sizes);
BENCHMARK_CAPTURE(lun_names, sysfs_links_8_1, Method{"8.1.2"})->Apply(sizes);
BENCHMARK_CAPTURE(lun_names, procfs_7, Method{"7.3.2"})->Apply(sizes);
BENCHMARK_CAPTURE(lun_names, dev_scan_8_0, Method{"8.0.16", false, true})->Apply(sizes);

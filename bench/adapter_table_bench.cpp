// A table of 16 and of 256 adapters with two ports each, as the common
// library goes through it: the library loaded, every adapter named, opened,
// its attributes and its ports' attributes read, closed, and the library
// freed, through the entry-point table; beside the simulator's own calls
// for the same (InitDiagEnv, the adapter and port attributes, FreeDiagEnv)
// as the baseline.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "korvan/frame.h"
#include "pqdsim/control.h"
#include "support/scale_worlds.h"

namespace {

constexpr uint32_t kPorts = 2;

// Returns the number of ports read.
using Pass = uint32_t (*)();

uint32_t simulatorCalls() {
    static std::array<AdapterInfo, PQD_MAX_ADAPTERS> records;
    uint32_t count = InitDiagEnv(records.data()), read = 0;
    for (uint32_t a = 0; a < count; ++a) {
        HBA_ADAPTERATTRIBUTES attributes{};
        GetAdapterAttributes(a, &attributes);
        for (uint32_t p = 0; p < attributes.NumberOfPorts; ++p) {
            HBA_PORTATTRIBUTES port{};
            read += GetAdapterPortAttributes(a, p, &port) == HBA_STATUS_OK;
        }
    }
    FreeDiagEnv();
    return read;
}

uint32_t libraryCalls() {
    static HBA_ENTRYPOINTSV2 api = [] {
        HBA_ENTRYPOINTSV2 t{};
        HBA_RegisterLibraryV2(&t);
        return t;
    }();
    api.LoadLibraryHandler();
    uint32_t count = api.GetNumberOfAdaptersHandler(), read = 0;
    for (uint32_t a = 0; a < count; ++a) {
        char name[256] = {};
        api.GetAdapterNameHandler(a, name);
        HBA_HANDLE handle = api.OpenAdapterHandler(name);
        HBA_ADAPTERATTRIBUTES attributes{};
        api.GetAdapterAttributesHandler(handle, &attributes);
        for (uint32_t p = 0; p < attributes.NumberOfPorts; ++p) {
            HBA_PORTATTRIBUTES port{};
            read += api.GetAdapterPortAttributesHandler(handle, p, &port) == HBA_STATUS_OK;
        }
        api.CloseAdapterHandler(handle);
    }
    api.FreeLibraryHandler();
    return read;
}

void adapter_table(benchmark::State &state, Pass pass) {
    auto count = static_cast<std::size_t>(state.range(0));
    pqdsim_reset();
    std::string world = korvan::test::manyAdaptersWorld(count, kPorts);
    if (pqdsim_load_world(world.c_str(), "benchmark world") != 0) {
        state.SkipWithError("the world was refused");
        return;
    }
    uint32_t read = 0;
    for (auto _ : state) {
        pqdsim_journal_clear(); // the journal keeps a copy of every answer
        benchmark::DoNotOptimize(read = pass());
    }
    if (read != count * kPorts)
        state.SkipWithError("not every port was read");
}

void sizes(benchmark::internal::Benchmark *b) { b->Arg(16)->Arg(256)->Unit(benchmark::kMicrosecond); }

} // namespace

BENCHMARK_CAPTURE(adapter_table, baseline, simulatorCalls)->Apply(sizes);
BENCHMARK_CAPTURE(adapter_table, library, libraryCalls)->Apply(sizes);

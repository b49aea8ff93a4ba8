// The ports one adapter port discovered on its fabric, 1,000, 4,000 and
// 30,000 of them, read as the common library reads them: each port's
// attributes through the entry-point table, its symbolic name asked of the
// simulated name server. Beside it, as the baseline, the simulator's own
// attribute calls for the same ports, without names.
// discovered_ports/CASE/PORTS.
#include <benchmark/benchmark.h>

#include <string>

#include "korvan/frame.h"
#include "pqdsim/control.h"
#include "support/scale_worlds.h"
#include "vendor_library.h"

namespace {

// Returns the number of ports read.
using Pass = uint32_t (*)();

uint32_t simulatorCalls() {
    InitDiagEnv(nullptr);
    HBA_PORTATTRIBUTES own{};
    GetAdapterPortAttributes(0, 0, &own);
    uint32_t read = 0;
    for (uint32_t d = 0; d < own.NumberofDiscoveredPorts; ++d) {
        HBA_PORTATTRIBUTES port{};
        read += GetDiscoveredPortAttributes(0, 0, d, &port) == HBA_STATUS_OK;
    }
    FreeDiagEnv();
    return read;
}

uint32_t libraryCalls() {
    const HBA_ENTRYPOINTSV2 &api = korvan::bench::vendorLibrary();
    api.LoadLibraryHandler();
    HBA_HANDLE handle = korvan::bench::openAdapter(api, 0);
    HBA_PORTATTRIBUTES own{};
    api.GetAdapterPortAttributesHandler(handle, 0, &own);
    uint32_t read = 0;
    for (uint32_t d = 0; d < own.NumberofDiscoveredPorts; ++d) {
        HBA_PORTATTRIBUTES port{};
        read += api.GetDiscoveredPortAttributesHandler(handle, 0, d, &port) == HBA_STATUS_OK &&
                port.PortSymbolicName[0] != '\0';
    }
    api.CloseAdapterHandler(handle);
    api.FreeLibraryHandler();
    return read;
}

void discovered_ports(benchmark::State &state, Pass pass) {
    auto count = static_cast<std::size_t>(state.range(0));
    pqdsim_reset();
    std::string world = korvan::test::fabricWorld(count);
    if (pqdsim_load_world(world.c_str(), "benchmark world") != 0) {
        state.SkipWithError("the world was refused");
        return;
    }
    uint32_t read = 0;
    for (auto _ : state) {
        pqdsim_journal_clear(); // the journal keeps a copy of every answer
        benchmark::DoNotOptimize(read = pass());
    }
    if (read != count)
        state.SkipWithError("not every port was read with its name");
}

void sizes(benchmark::internal::Benchmark *b) {
    b->Arg(1000)->Arg(4000)->Arg(30000)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK_CAPTURE(discovered_ports, baseline, simulatorCalls)->Apply(sizes);
BENCHMARK_CAPTURE(discovered_ports, library, libraryCalls)->Apply(sizes);

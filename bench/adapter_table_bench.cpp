// A table of 16 and of 256 adapters with two ports each, as the common
// library goes through it: the library loaded, every adapter named, opened,
// its attributes and its ports' attributes read, closed, and the library
// freed, through the entry-point table; beside the simulator's own calls
// for the same (InitDiagEnv, the adapter and port attributes, FreeDiagEnv)
// as the baseline. And KORVAN_GetAdapterAttributes of every adapter through
// a handle, beside the four calls of the adapter access library it makes
// (adapter and port 0 attributes, the name server's node name, the
// revision mailbox command) made directly, as its own baseline; the
// same two again with a thin access library (thin, thin_baseline), whose
// answers are copies, so that the library's own work is what shows.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "korvan/diag.h"
#include "korvan/frame.h"
#include "korvan/info.h"
#include "pqdsim/control.h"
#include "support/scale_worlds.h"
#include "thin_access.h"
#include "vendor_library.h"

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
    const HBA_ENTRYPOINTSV2 &api = korvan::bench::vendorLibrary();
    api.LoadLibraryHandler();
    uint32_t count = api.GetNumberOfAdaptersHandler(), read = 0;
    for (uint32_t a = 0; a < count; ++a) {
        HBA_HANDLE handle = korvan::bench::openAdapter(api, a);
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

// The library loaded with a handle open on every adapter, for the passes
// over the attributes.
struct OpenAdapters {
    OpenAdapters() {
        api.LoadLibraryHandler();
        for (uint32_t a = 0; a < api.GetNumberOfAdaptersHandler(); ++a)
            handles.push_back(korvan::bench::openAdapter(api, a));
    }
    ~OpenAdapters() {
        for (HBA_HANDLE h : handles)
            api.CloseAdapterHandler(h);
        api.FreeLibraryHandler();
    }
    const HBA_ENTRYPOINTSV2 &api = korvan::bench::vendorLibrary();
    std::vector<HBA_HANDLE> handles;
};

// Returns the number of ports the attributes gave.
using AttributesPass = uint32_t (*)(const OpenAdapters &);

uint32_t attributesThroughHandles(const OpenAdapters &open) {
    uint32_t read = 0;
    for (HBA_HANDLE h : open.handles) {
        HBA_ADAPTERATTRIBUTES attributes{};
        read += open.api.GetAdapterAttributesHandler(h, &attributes) == HBA_STATUS_OK ? attributes.NumberOfPorts : 0;
    }
    return read;
}

// The calls the library makes for one adapter's attributes, made directly
// and with no more work than they need: the answers' records are not
// cleared, and the family is asked once (one revision command).
uint32_t attributeCallsDirectly(const OpenAdapters &open) {
    constexpr uint32_t kNodeNameQuery = 24, kNameResponse = 320, kRevisionRecord = 180;
    uint32_t read = 0;
    for (uint32_t a = 0; a < open.handles.size(); ++a) {
        HBA_ADAPTERATTRIBUTES attributes{};
        bool ok = GetAdapterAttributes(a, &attributes) == HBA_STATUS_OK;
        HBA_PORTATTRIBUTES port0;
        (void)GetAdapterPortAttributes(a, 0, &port0);
        std::array<uint8_t, kNodeNameQuery> query{0x01, 0, 0, 0, 0xFC, 0x02, 0, 0, 0x01, 0x39};
        std::array<uint8_t, kNameResponse> response;
        HBA_UINT32 length = kNameResponse;
        (void)SendCTPassThru(a, query.data(), kNodeNameQuery, response.data(), &length);
        std::array<uint8_t, KORVAN_MAILBOX_SIZE> revision{};
        revision[KORVAN_MAILBOX_CODE_OFFSET] = KORVAN_MBX_READ_REV;
        (void)IssueMbox(a, revision.data(), kRevisionRecord, kRevisionRecord);
        read += ok ? attributes.NumberOfPorts : 0;
    }
    return read;
}

// The world of state.range(0) adapters; false (the run skipped) when it
// was refused.
bool loadWorld(benchmark::State &state) {
    pqdsim_reset();
    std::string world = korvan::test::manyAdaptersWorld(static_cast<std::size_t>(state.range(0)), kPorts);
    if (pqdsim_load_world(world.c_str(), "benchmark world") == 0)
        return true;
    state.SkipWithError("the world was refused");
    return false;
}

template <typename Body> void run(benchmark::State &state, Body body) {
    uint32_t read = 0;
    for (auto _ : state) {
        pqdsim_journal_clear(); // the journal keeps a copy of every answer
        benchmark::DoNotOptimize(read = body());
    }
    if (read != state.range(0) * kPorts)
        state.SkipWithError("not every port was read");
}

void adapter_table(benchmark::State &state, Pass pass) {
    if (loadWorld(state))
        run(state, pass);
}

void adapter_table(benchmark::State &state, AttributesPass pass) {
    if (!loadWorld(state))
        return;
    OpenAdapters open;
    run(state, [&] { return pass(open); });
}

// A pass over the attributes with the thin access library.
struct Thin {
    AttributesPass pass;
};

void adapter_table(benchmark::State &state, Thin thin) {
    if (!loadWorld(state))
        return;
    OpenAdapters open;
    korvan::bench::ThinAccess thinAccess;
    run(state, [&] { return thin.pass(open); });
}

void sizes(benchmark::internal::Benchmark *b) { b->Arg(16)->Arg(256)->Unit(benchmark::kMicrosecond); }

} // namespace

BENCHMARK_CAPTURE(adapter_table, baseline, simulatorCalls)->Apply(sizes);
BENCHMARK_CAPTURE(adapter_table, library, libraryCalls)->Apply(sizes);
BENCHMARK_CAPTURE(adapter_table, attributes_baseline, attributeCallsDirectly)->Apply(sizes);
BENCHMARK_CAPTURE(adapter_table, attributes, attributesThroughHandles)->Apply(sizes);
BENCHMARK_CAPTURE(adapter_table, thin_baseline, Thin{attributeCallsDirectly})->Apply(sizes);
BENCHMARK_CAPTURE(adapter_table, thin, Thin{attributesThroughHandles})->Apply(sizes);

// Firmware downloads through the simulated adapter: a relative image of 1 MB
// and an absolute image of 0x50000 bytes, in bytes and mailbox commands per
// second. Beside them, as the baseline, as many raw block pairs (the staging
// write and a flash block command) sent straight to the simulator, and as
// many of the simulator's raw memory writes of a 128-byte block alone. A
// download's time less the raw pairs' is the library's own cost:
// download/CASE/BLOCKS.
#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <cstdio>
#include <memory>
#include <string>

#include "image_builder.h"
#include "korvan/firmware.h"
#include "pqdsim/control.h"

namespace {

namespace imagebuild = korvan::imagebuild;

constexpr uint32_t kBlock = 128;
constexpr int64_t kRelativeBlocks = (1u << 20) / kBlock;
constexpr int64_t kAbsoluteBlocks = 0x50000 / kBlock;
constexpr uint32_t kStaging = 256;
constexpr uint64_t kNativeHostEndian = std::endian::native == std::endian::little ? 1 : 0;

// One adapter of family 0xF900 with 2 MB of flash and no images in it.
constexpr const char *kWorld = R"({"adapters": [{"model": "KV", "node_wwn": "20:00:00:e0:8b:00:00:01",
    "driver_version": "8.0.16", "pci_id": "0xF9001AC7", "ports": [{"port_wwn": "10:00:00:e0:8b:00:00:01"}],
    "firmware": {"jedec_id": 38}, "flash": {"size": "0x200000", "images": []}}]})";

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File streamOf(const imagebuild::Bytes &bytes) {
    File file(std::tmpfile());
    if (file) {
        std::fwrite(bytes.data(), 1, bytes.size(), file.get());
        std::rewind(file.get());
    }
    return file;
}

// A fresh adapter with the library started on it.
void freshAdapter() {
    KORVAN_FreeLibrary();
    pqdsim_reset();
    pqdsim_load_world(kWorld, "download benchmark");
    KORVAN_InitLibrary();
    gHostEndian = kNativeHostEndian;
}

uint64_t mailboxCommands() {
    uint64_t n = 0;
    pqdsim_call call{};
    for (std::size_t i = 0; pqdsim_journal_entry(i, &call) == 0; ++i)
        n += std::string_view(call.operation) == "IssueMbox";
    return n;
}

// Runs `download` on a fresh adapter each iteration, timing the download only.
template <typename Download> void timeDownloads(benchmark::State &state, uint32_t bytes, Download download) {
    uint64_t commands = 0;
    for (auto _ : state) {
        state.PauseTiming();
        freshAdapter();
        state.ResumeTiming();
        uint32_t result = download();
        state.PauseTiming();
        if (result != 0) {
            state.SkipWithError(("download failed: " + std::to_string(result)).c_str());
            break;
        }
        commands += mailboxCommands();
        state.ResumeTiming();
    }
    KORVAN_FreeLibrary();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.counters["mailbox_commands"] = benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsRate);
    state.counters["blocks"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * (bytes / kBlock), benchmark::Counter::kIsRate);
}

void relativeDownload(benchmark::State &state) {
    auto bytes = static_cast<uint32_t>(state.range(0)) * kBlock;
    imagebuild::RelativeImage image;
    image.programId = 0x02412114u;
    image.description = "benchmark firmware";
    image.length = bytes;
    File file = streamOf(imagebuild::buildRelative(image));
    timeDownloads(state, bytes, [&] {
        std::rewind(file.get());
        return StartRelativeDownload(0, KORVAN_DOWNLOAD_MODE_ERASE, 1, file.get());
    });
}

void absoluteDownload(benchmark::State &state) {
    auto bytes = static_cast<uint32_t>(state.range(0)) * kBlock;
    imagebuild::AbsoluteImage image;
    image.family = 0xF900;
    image.dataSize = bytes;
    File file = streamOf(imagebuild::buildAbsolute(image));
    timeDownloads(state, bytes, [&] {
        std::rewind(file.get());
        return StartAbsDownload(0, file.get(), KORVAN_CHECKSUM_ENFORCED);
    });
}

// The baselines: what the same number of blocks costs in the simulator
// without the library, the journal emptied after each run of blocks as a
// fresh adapter empties it before each download.
template <typename Block> void timeBlocks(benchmark::State &state, Block block) {
    auto blocks = state.range(0);
    for (auto _ : state) {
        for (int64_t b = 0; b < blocks; ++b)
            if (!block()) {
                state.SkipWithError("the block command failed");
                return;
            }
        state.PauseTiming();
        pqdsim_journal_clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * blocks * kBlock);
    state.counters["blocks"] = benchmark::Counter(static_cast<double>(state.iterations() * blocks), benchmark::Counter::kIsRate);
}

void rawMemoryWrites(benchmark::State &state) {
    freshAdapter();
    std::array<uint8_t, kBlock> block{};
    timeBlocks(state, [&] {
        benchmark::DoNotOptimize(WriteMem(0, block.data(), kStaging, kBlock));
        return true;
    });
    KORVAN_FreeLibrary();
}

void rawBlockPairs(benchmark::State &state) {
    freshAdapter();
    InitializeLantern(0); // a restart in board environment 2, as a download makes
    GetAdapterState(0);
    std::array<uint8_t, kBlock> block{};
    block.fill(0xFF); // programs over erased flash as often as it likes
    std::array<uint8_t, 480> command{};
    timeBlocks(state, [&] {
        WriteMem(0, block.data(), kStaging, kBlock);
        command = {};
        command[2] = 0x01;                          // flash command
        command[7] = 0x0A;                          // word 1: a data block
        command[15] = static_cast<uint8_t>(kBlock); // word 3: its length; word 2, the address, 0
        command[18] = kStaging >> 8;                // word 4: the staging offset
        return IssueMbox(0, command.data(), 32, 32) == 0;
    });
    SetBrdEnv(0, 1);
    KORVAN_FreeLibrary();
}

void download(benchmark::State &state, void (*body)(benchmark::State &)) { body(state); }

} // namespace

BENCHMARK_CAPTURE(download, baseline, rawBlockPairs)->Arg(kAbsoluteBlocks)->Arg(kRelativeBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(download, memory_writes, rawMemoryWrites)->Arg(kAbsoluteBlocks)->Arg(kRelativeBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(download, relative, relativeDownload)->Arg(kRelativeBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(download, absolute, absoluteDownload)->Arg(kAbsoluteBlocks)->Unit(benchmark::kMillisecond);

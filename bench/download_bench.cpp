// Firmware downloads through the simulated adapter: a relative image of 1 MB
// and an absolute image of 0x50000 bytes, in bytes and mailbox commands per
// second. Beside them two baselines: the simulator's raw memory write of one
// 128-byte block, and a raw block pair (the staging write and a flash block
// command) sent straight to the simulator. A download's time per block
// less the raw pair's is the library's own cost per block.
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

constexpr uint32_t kRelativeBytes = 1u << 20;
constexpr uint32_t kAbsoluteBytes = 0x50000;
constexpr uint32_t kBlock = 128;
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

void relativeDownloadOf1MB(benchmark::State &state) {
    imagebuild::RelativeImage image;
    image.programId = 0x02412114u;
    image.description = "benchmark firmware";
    image.length = kRelativeBytes;
    File file = streamOf(imagebuild::buildRelative(image));
    timeDownloads(state, kRelativeBytes, [&] {
        std::rewind(file.get());
        return StartRelativeDownload(0, KORVAN_DOWNLOAD_MODE_ERASE, 1, file.get());
    });
}
BENCHMARK(relativeDownloadOf1MB)->Unit(benchmark::kMillisecond);

void absoluteDownloadOf0x50000Bytes(benchmark::State &state) {
    imagebuild::AbsoluteImage image;
    image.family = 0xF900;
    image.dataSize = kAbsoluteBytes;
    File file = streamOf(imagebuild::buildAbsolute(image));
    timeDownloads(state, kAbsoluteBytes, [&] {
        std::rewind(file.get());
        return StartAbsDownload(0, file.get(), KORVAN_CHECKSUM_ENFORCED);
    });
}
BENCHMARK(absoluteDownloadOf0x50000Bytes)->Unit(benchmark::kMillisecond);

// The baselines: what one block costs in the simulator without the library.
// The journal is emptied as often as a 1 MB download's would be, so that it
// weighs on them as on the downloads.
void emptyJournalNowAndThen(benchmark::State &state, uint64_t &blocks) {
    if (++blocks % (kRelativeBytes / kBlock))
        return;
    state.PauseTiming();
    pqdsim_journal_clear();
    state.ResumeTiming();
}

void rawMemoryWriteOfABlock(benchmark::State &state) {
    freshAdapter();
    std::array<uint8_t, kBlock> block{};
    uint64_t blocks = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(WriteMem(0, block.data(), kStaging, kBlock));
        emptyJournalNowAndThen(state, blocks);
    }
    KORVAN_FreeLibrary();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}
BENCHMARK(rawMemoryWriteOfABlock);

void rawBlockPair(benchmark::State &state) {
    freshAdapter();
    InitializeLantern(0); // a restart in board environment 2, as a download makes
    GetAdapterState(0);
    std::array<uint8_t, kBlock> block{};
    block.fill(0xFF); // programs over erased flash as often as it likes
    std::array<uint8_t, 480> command{};
    uint64_t blocks = 0;
    for (auto _ : state) {
        WriteMem(0, block.data(), kStaging, kBlock);
        command = {};
        command[2] = 0x01;                          // flash command
        command[7] = 0x0A;                          // word 1: a data block
        command[15] = static_cast<uint8_t>(kBlock); // word 3: its length; word 2, the address, 0
        command[18] = kStaging >> 8;                // word 4: the staging offset
        if (IssueMbox(0, command.data(), 32, 32) != 0) {
            state.SkipWithError("the block command failed");
            break;
        }
        emptyJournalNowAndThen(state, blocks);
    }
    SetBrdEnv(0, 1);
    KORVAN_FreeLibrary();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
    state.counters["blocks"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(rawBlockPair);

} // namespace

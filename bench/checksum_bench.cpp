// The image checksum over a 4 MB image, in memory and from a file into the
// image buffer, beside a plain read of the same memory as the baseline; the
// file case also beside its own baseline, the file read into a new buffer
// of its size in large blocks and its words summed.
// checksum/CASE: one family, each case a body.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <vector>

#include "korvan/firmware.h"

namespace {

constexpr std::size_t kImageBytes = 4u << 20;
constexpr std::size_t kImageWords = kImageBytes / 4;

std::vector<uint32_t> imageWords() {
    std::vector<uint32_t> words(kImageWords);
    uint32_t x = 0x12345678u;
    for (uint32_t &w : words) // any contents: the checksum does the same work for all
        w = x = x * 1664525u + 1013904223u;
    return words;
}

void plainMemoryRead(benchmark::State &state) {
    auto words = imageWords();
    for (auto _ : state) {
        uint32_t sum = std::accumulate(words.begin(), words.end(), uint32_t{0});
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
}


void checksumInMemory(benchmark::State &state) {
    auto words = imageWords();
    for (auto _ : state) {
        uint32_t checksum = ValidateChecksum(&words.front(), &words.back());
        benchmark::DoNotOptimize(checksum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
}


struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

using File = std::unique_ptr<std::FILE, FileCloser>;

// The image in a temporary file, read as little-endian words; null when no
// file could be made.
File imageFile(benchmark::State &state) {
    auto words = imageWords();
    File file(std::tmpfile());
    if (!file || std::fwrite(words.data(), 4, words.size(), file.get()) != words.size()) {
        state.SkipWithError("no temporary file");
        return nullptr;
    }
    gHostEndian = std::endian::native == std::endian::little ? 1 : 0;
    return file;
}

// ValidateFileChecksum as a download runs it: the file read, its words
// placed into the image buffer, the checksum over them.
void fileChecksumIntoImageBuffer(benchmark::State &state) {
    File file = imageFile(state);
    if (!file)
        return;
    for (auto _ : state) {
        uint32_t result = ValidateFileChecksum(file.get(), kImageWords - 1, 1);
        benchmark::DoNotOptimize(result);
        std::free(filebuf);
        filebuf = nullptr;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
}

// What that costs at least: the file read into a new buffer of its size,
// in large blocks, each block's words summed as it arrives.
void fileReadAndSummed(benchmark::State &state) {
    constexpr std::size_t kBlockWords = 65536;
    File file = imageFile(state);
    if (!file)
        return;
    for (auto _ : state) {
        std::rewind(file.get());
        auto *buffer = static_cast<uint32_t *>(std::malloc(kImageBytes));
        uint32_t sum = 0;
        for (std::size_t done = 0; buffer && done < kImageWords; done += kBlockWords) {
            std::size_t read = std::fread(buffer + done, 4, kBlockWords, file.get());
            sum = std::accumulate(buffer + done, buffer + done + read, sum);
        }
        benchmark::DoNotOptimize(sum);
        std::free(buffer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
}

void checksum(benchmark::State &state, void (*body)(benchmark::State &)) { body(state); }

} // namespace

BENCHMARK_CAPTURE(checksum, baseline, plainMemoryRead);
BENCHMARK_CAPTURE(checksum, in_memory, checksumInMemory);
BENCHMARK_CAPTURE(checksum, file_into_image_buffer, fileChecksumIntoImageBuffer);
BENCHMARK_CAPTURE(checksum, file_into_image_buffer_baseline, fileReadAndSummed);

// The image checksum over a 4 MB image, in memory and from a file into the
// image buffer, beside a plain read of the same memory as the baseline.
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
BENCHMARK(plainMemoryRead);

void checksumInMemory(benchmark::State &state) {
    auto words = imageWords();
    for (auto _ : state) {
        uint32_t checksum = ValidateChecksum(&words.front(), &words.back());
        benchmark::DoNotOptimize(checksum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
}
BENCHMARK(checksumInMemory);

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// ValidateFileChecksum as a download runs it: the file read, its words
// placed into the image buffer, the checksum over them.
void fileChecksumIntoImageBuffer(benchmark::State &state) {
    auto words = imageWords();
    std::unique_ptr<std::FILE, FileCloser> file(std::tmpfile());
    if (!file) {
        state.SkipWithError("no temporary file");
        return;
    }
    std::fwrite(words.data(), 4, words.size(), file.get());
    gHostEndian = std::endian::native == std::endian::little ? 1 : 0;
    for (auto _ : state) {
        uint32_t result = ValidateFileChecksum(file.get(), kImageWords - 1, 1);
        benchmark::DoNotOptimize(result);
        std::free(filebuf);
        filebuf = nullptr;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
}
BENCHMARK(fileChecksumIntoImageBuffer);

} // namespace

// Every named seed of every fuzz target runs as a test, so that the inputs
// that once broke (or shape) the image readers keep being tried.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz_targets.h"

namespace {

namespace fs = std::filesystem;
using korvan::fuzz::Target;

// Holds only a pointer to the target, so the list that targets() gives has to outlive the tests.
struct Seed {
    const Target *target;
    fs::path file;
};

std::vector<Seed> allSeeds() {
    std::vector<Seed> seeds;
    for (const Target &target : korvan::fuzz::targets()) {
        fs::path dir = fs::path(KORVAN_FUZZ_SEEDS_DIR) / target.name;
        // A target without a directory is skipped here; EveryTargetHasSeeds reports it.
        if (!fs::is_directory(dir))
            continue;
        for (const auto &entry : fs::directory_iterator(dir))
            if (entry.is_regular_file())
                seeds.push_back({&target, entry.path()});
    }
    // Directory order is unspecified, so sorting keeps the order of the tests the same on every
    // machine.
    std::sort(seeds.begin(), seeds.end(), [](const Seed &a, const Seed &b) { return a.file < b.file; });
    return seeds;
}

class FuzzSeeds : public ::testing::TestWithParam<Seed> {};

TEST_P(FuzzSeeds, RunsWithinWhatTheOperationsPromise) {
    std::ifstream in(GetParam().file, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(GetParam().target->run(bytes.data(), bytes.size()), 0);
}

// Test names may hold only letters, digits and underscores. They must also be unique, so two seeds
// of one target may not differ merely in punctuation or extension.
INSTANTIATE_TEST_SUITE_P(Seeds, FuzzSeeds, ::testing::ValuesIn(allSeeds()), [](const auto &info) {
    std::string name = std::string(info.param.target->name) + "_" + info.param.file.stem().string();
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

// Without this, a target with no seeds would add no test and nobody would notice.
TEST(FuzzSeeds, EveryTargetHasSeeds) {
    for (const Target &target : korvan::fuzz::targets()) {
        fs::path dir = fs::path(KORVAN_FUZZ_SEEDS_DIR) / target.name;
        EXPECT_TRUE(fs::is_directory(dir) && !fs::is_empty(dir)) << dir;
    }
}

} // namespace

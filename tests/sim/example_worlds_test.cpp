// The example worlds shipped beside the built-in one (sim/worlds): each
// loads, holds what its README entry says, and the large one is what its
// generator makes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <vector>

#include "pqd/pqd.h"
#include "pqdsim/control.h"
#include "support/krvadm.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

using korvan::test::Outcome;
using korvan::test::readText;
using korvan::test::runCommand;
using korvan::test::ScratchDir;
using korvan::test::shellQuoted;

fs::path examples() { return fs::path(KORVAN_SOURCE_DIR) / "sim" / "worlds"; }

struct Example {
    const char *file;
    uint32_t adapters;
    std::size_t luns; // mapped, over every adapter
};

void PrintTo(const Example &e, std::ostream *out) { *out << e.file; }

class ExampleWorld : public ::testing::TestWithParam<Example> {
  protected:
    void TearDown() override { pqdsim_reset(); }
};

TEST_P(ExampleWorld, LoadsWithItsAdaptersAndLuns) {
    ASSERT_EQ(pqdsim_load_world_file((examples() / GetParam().file).c_str()), 0);
    uint32_t count = InitDiagEnv(nullptr);
    EXPECT_EQ(count, GetParam().adapters);
    std::size_t luns = 0;
    for (uint32_t a = 0; a < count; ++a) {
        HBA_FCPTARGETMAPPING probe{};
        ASSERT_NE(GetFcpTargetMapping(a, &probe), HBA_STATUS_ERROR_ILLEGAL_INDEX);
        luns += probe.NumberOfEntries;
    }
    EXPECT_EQ(luns, GetParam().luns);
    FreeDiagEnv();
}

INSTANTIATE_TEST_SUITE_P(Files, ExampleWorld,
                         ::testing::Values(Example{"small-san.json", 2, 6}, Example{"mixed-drivers.json", 4, 10},
                                           Example{"large-san.json", 256, 10000}));

TEST(ExampleWorlds, TheLargeOneIsWhatItsGeneratorMakes) {
    if (runCommand("python3 -c pass").exitCode != 0)
        GTEST_SKIP() << "python3 is not installed";
    Outcome made = runCommand("python3 " + shellQuoted((examples() / "make_large_san.py").string()));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_TRUE(made.out == readText(examples() / "large-san.json")) << "run make_large_san.py > large-san.json";
}

// Laid out with krvadm sim tree, the mixed host names the OS devices of its
// LUNs as each driver generation finds them.
TEST(ExampleWorlds, TheMixedHostNamesItsLunsInEveryDriverGeneration) {
    ScratchDir dir;
    std::string env = "PQD_SIM_WIRE= PQD_SIM_WORLD=" + shellQuoted((examples() / "mixed-drivers.json").string());
    Outcome tree = korvan::test::krvadm("--json sim tree " + shellQuoted(dir.path().string()), env);
    ASSERT_EQ(tree.exitCode, 0) << tree.err;
    bool nodes = nlohmann::json::parse(tree.out)["device_nodes"];
    struct Named {
        int adapter;
        const char *first; // the OS device of its first LUN
    };
    std::vector<Named> expected = {{0, "/proc/scsi/ravn/1,0,0"}, {2, "/dev/sde"}, {3, "ravn"}};
    if (nodes)
        expected.push_back({1, "/dev/sdc"}); // found in /dev by device number
    for (const Named &n : expected) {
        Outcome targets = korvan::test::krvadm("--json targets " + std::to_string(n.adapter),
                                               env + " KORVAN_ROOT=" + shellQuoted(dir.path().string()));
        ASSERT_EQ(targets.exitCode, 0) << targets.err;
        EXPECT_EQ(nlohmann::json::parse(targets.out)["mappings"][0]["os_device_name"], n.first) << n.adapter;
    }
}

} // namespace

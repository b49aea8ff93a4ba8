// krvadm luns: every LUN of every adapter in one table, on the built-in
// world, on world files, with and without the device tree, and on 10,000
// LUNs served by each driver generation that names them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/file_tree.h"
#include "support/krvadm.h"
#include "support/process.h"
#include "support/scale_worlds.h"
#include "support/scratch.h"

namespace {

using korvan::test::diskName;
using korvan::test::expectRefused;
using korvan::test::FileTree;
using korvan::test::kLunsPerTarget;
using korvan::test::kMappingHost;
using korvan::test::krvadm;
using korvan::test::mappingWorld;
using korvan::test::memoryFileTree;
using korvan::test::Outcome;
using korvan::test::RefusedLine;
using korvan::test::ScratchDir;
using korvan::test::shellQuoted;
using korvan::test::writeText;

constexpr const char *kArrayOfAdapter1 = "50:06:01:69:41:e0:00:10";

nlohmann::json lunsOf(const std::string &args, const std::string &env = "env -u PQD_SIM_WORLD -u KORVAN_ROOT") {
    Outcome run = krvadm("--json luns " + args, env);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return nlohmann::json::parse(run.out, nullptr, false);
}

// The row of one adapter's LUN.
nlohmann::json rowOf(const nlohmann::json &rows, const std::string &adapter, uint64_t lun, uint64_t target = 0) {
    for (const auto &row : rows)
        if (row["adapter"] == adapter && row["lun"] == lun && row["target"] == target)
            return row;
    ADD_FAILURE() << "no LUN " << lun << " of target " << target << " on " << adapter << " in " << rows.dump(1);
    return {};
}

TEST(KrvadmLuns, ListsEveryLunOfEveryAdapter) {
    auto rows = lunsOf("");
    ASSERT_EQ(rows.size(), 8u) << rows.dump(1);
    auto disk = rowOf(rows, "Korvan-KV8200-2", 2);
    EXPECT_EQ(disk["port"], 0);
    EXPECT_EQ(disk["host"], 4);
    EXPECT_EQ(disk["channel"], 0);
    EXPECT_EQ(disk["target_wwn"], "5006016941e00010");
    EXPECT_EQ(disk["fcp_lun"], "0002000000000000");
    EXPECT_EQ(disk["peripheral_type"], "disk");
    EXPECT_EQ(disk["vendor"], "ARRAYCO");
    EXPECT_EQ(disk["product"], "ARRAY-A LUN");
    EXPECT_EQ(disk["revision"], "0531");
    EXPECT_EQ(disk["capacity_bytes"], 107374182400ull);
    EXPECT_EQ(disk["block_size"], 4096);
    EXPECT_EQ(disk["capacity"], "107.37 GB");
    EXPECT_EQ(disk["larger_than_reported"], false);
    // A tape has no capacity; without a device tree no LUN has a device.
    auto tape = rowOf(rows, "Korvan-KV8200-2", 0, 1);
    EXPECT_EQ(tape["peripheral_type"], "tape");
    EXPECT_TRUE(tape["capacity"].is_null());
    EXPECT_TRUE(tape["capacity_bytes"].is_null());
    for (const auto &row : rows)
        EXPECT_TRUE(row["os_device_name"].is_null()) << row.dump();
    // The older driver names its host through procfs, which is not there.
    EXPECT_TRUE(rowOf(rows, "Korvan-KV4100-1", 0)["host"].is_null());
    EXPECT_EQ(rowOf(rows, "Korvan-KV9402-3", 5)["fcp_lun"], "0005000000000000");
}

TEST(KrvadmLuns, PeopleReadOneLineEachInDecimalOrBinaryUnits) {
    Outcome decimal = krvadm("luns --adapter 1 --lun 2");
    ASSERT_EQ(decimal.exitCode, 0) << decimal.err;
    EXPECT_NE(decimal.out.find("107.37GB"), std::string::npos) << decimal.out;
    EXPECT_EQ(decimal.out.find("107374182400"), std::string::npos) << "the exact bytes are for JSON\n" << decimal.out;
    Outcome binary = krvadm("luns --adapter 1 --lun 2 --binary");
    ASSERT_EQ(binary.exitCode, 0) << binary.err;
    EXPECT_NE(binary.out.find("100.00GiB"), std::string::npos) << binary.out;
    EXPECT_EQ(std::count(binary.out.begin(), binary.out.end(), '\n'), 2) << binary.out;
}

// The driver generations name LUNs differently; a name that is no path (the
// field as the adapter access library left it, drivers 8.2 and later) is
// no device.
TEST(KrvadmLuns, ShowTheDeviceEachDriverGenerationNames) {
    FileTree tree;
    ASSERT_EQ(krvadm("sim tree " + shellQuoted(tree.root().string()), "env -u PQD_SIM_WORLD").exitCode, 0);
    auto rows = lunsOf("", "env -u PQD_SIM_WORLD KORVAN_ROOT=" + shellQuoted(tree.root().string()));
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rowOf(rows, "Korvan-KV8200-2", 2)["os_device_name"], "/dev/sde");
    EXPECT_EQ(rowOf(rows, "Korvan-KV8200-2", 0, 1)["os_device_name"], "/dev/st0");
    auto older = rowOf(rows, "Korvan-KV4100-1", 1);
    EXPECT_EQ(older["os_device_name"], "/proc/scsi/ravn/3,0,1");
    EXPECT_EQ(older["host"], 3);
    auto newer = rowOf(rows, "Korvan-KV9402-3", 5);
    EXPECT_TRUE(newer["os_device_name"].is_null()) << newer.dump();
    EXPECT_EQ(newer["host"], 5);
}

struct FilterCase {
    std::string args;
    std::size_t rows;
};

void PrintTo(const FilterCase &c, std::ostream *out) { *out << c.args; }

class KrvadmLunFilters : public ::testing::TestWithParam<FilterCase> {};

TEST_P(KrvadmLunFilters, KeepOnlyTheLunsAskedFor) {
    EXPECT_EQ(lunsOf(GetParam().args).size(), GetParam().rows) << GetParam().args;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, KrvadmLunFilters,
    ::testing::Values(FilterCase{"--adapter 1", 4}, FilterCase{"--adapter Korvan-KV8200-2 --adapter 2", 6},
                      FilterCase{std::string("--target ") + kArrayOfAdapter1, 3},
                      FilterCase{"--target 5006016941e00010 --lun 1", 1}, FilterCase{"--lun 5", 1},
                      FilterCase{"--lun 00:05:00:00:00:00:00:00", 1}, FilterCase{"--lun 0x0000000000000000", 4},
                      FilterCase{"--adapter 3", 0}, FilterCase{"--lun 77", 0}));

class KrvadmLunRefusals : public ::testing::TestWithParam<RefusedLine> {};

TEST_P(KrvadmLunRefusals, SayWhy) { expectRefused(krvadm(GetParam().args), GetParam()); }

INSTANTIATE_TEST_SUITE_P(Lines, KrvadmLunRefusals,
                         ::testing::Values(RefusedLine{"luns --adapter 9", 1, "no adapter 9"},
                                           RefusedLine{"luns --target 50:06", 2, "not a port WWN: 50:06"},
                                           RefusedLine{"luns --lun five", 2, "not a LUN: five"},
                                           RefusedLine{"luns --adapter", 2, "--adapter"}));

// READ CAPACITY(10) gives 0xFFFFFFFF as last LBA for every unit of 2^32
// blocks and more: such a unit is "at least" that large.
TEST(KrvadmLuns, SaysAtLeastWhereReadCapacityCannotTell) {
    ScratchDir dir;
    writeText(dir / "world.json",
              R"({"adapters": [{"model": "KV8200", "node_wwn": "20:00:00:00:00:00:00:01", "driver_version": "8.1.2",
                  "pci_id": "0xF7001AC7", "scsi_host": 7, "ports": [{"port_wwn": "10:00:00:00:00:00:00:01",
                  "discovered": [{"node_wwn": "50:00:00:00:00:00:00:01", "port_wwn": "50:00:00:00:00:00:00:02",
                  "port_fc_id": 1, "scsi_target": 0, "luns": [{"lun": 0, "blocks": 8589934592},
                  {"lun": 1, "blocks": 4294967295}]}]}]}]})");
    auto rows = lunsOf("", "PQD_SIM_WORLD=" + shellQuoted((dir / "world.json").string()));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["capacity"], "at least 2.20 TB");
    EXPECT_EQ(rows[0]["larger_than_reported"], true);
    EXPECT_EQ(rows[0]["capacity_bytes"], 2199023255552ull);
    EXPECT_EQ(rows[1]["capacity"], "2.20 TB");
    EXPECT_EQ(rows[1]["larger_than_reported"], false);
}

// 10,000 LUNs behind one port, on the tree the simulator lays out once,
// named by sysfs links (8.1) and by procfs paths (7.x).
TEST(KrvadmLuns, ListsTenThousandLunsOfEachGeneration) {
    constexpr std::size_t kLuns = 10000;
    ScratchDir dir;
    auto tree = memoryFileTree();
    std::string root = "KORVAN_ROOT=" + shellQuoted(tree->root().string());
    struct Generation {
        const char *driverVersion;
        std::string lastName;
    };
    const std::size_t last = kLuns - 1;
    const Generation generations[] = {
        {"8.1.2", "/dev/" + diskName(last)},
        {"7.3.2", fmt::format("/proc/scsi/ravn/{},{:x},{:x}", kMappingHost, last / kLunsPerTarget,
                              last % kLunsPerTarget)}};
    for (const Generation &g : generations) {
        SCOPED_TRACE(g.driverVersion);
        auto world = dir / (std::string(g.driverVersion) + ".json");
        writeText(world, mappingWorld(kLuns, g.driverVersion));
        std::string env = "PQD_SIM_WORLD=" + shellQuoted(world.string());
        if (&g == generations) {
            ASSERT_EQ(krvadm("sim tree " + shellQuoted(tree->root().string()), env).exitCode, 0);
        }
        auto rows = lunsOf("", env + " " + root);
        ASSERT_EQ(rows.size(), kLuns);
        EXPECT_EQ(rows[last]["os_device_name"], g.lastName);
        EXPECT_EQ(rows[last]["host"], kMappingHost);
        EXPECT_EQ(rows[last]["lun"], last % kLunsPerTarget);
        EXPECT_EQ(rows[last]["capacity"], "1.07 GB");
    }
}

} // namespace

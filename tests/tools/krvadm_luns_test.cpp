// krvadm luns: every LUN of every adapter in one table, on the built-in
// world, on world files, with and without the device tree, and on 10,000
// LUNs served by each driver generation that names them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <iterator>
#include <sstream>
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

// The WWN written with colons. The filter cases also give it as plain hex, 5006016941e00010, so
// both spellings are tried.
constexpr const char *kArrayOfAdapter1 = "50:06:01:69:41:e0:00:10";

// Also demands a clean run: exit code 0 and nothing on standard error. An `env` passed in replaces
// the default whole, so a caller that needs PQD_SIM_WORLD or KORVAN_ROOT unset must say so itself.
nlohmann::json lunsOf(const std::string &args, const std::string &env = "env -u PQD_SIM_WORLD -u KORVAN_ROOT") {
    Outcome run = krvadm("--json luns " + args, env);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return nlohmann::json::parse(run.out, nullptr, false);
}

// The row of one adapter's LUN.
nlohmann::json rowOf(const nlohmann::json &rows, const std::string &adapter, uint64_t lun, uint64_t target = 0) {
    // LUN numbers repeat between adapters and between targets, so it takes all three values to
    // find one row. When none matches, the failure is recorded and a null value returned, whose
    // fields read as null, so the test can go on.
    for (const auto &row : rows)
        if (row["adapter"] == adapter && row["lun"] == lun && row["target"] == target)
            return row;
    ADD_FAILURE() << "no LUN " << lun << " of target " << target << " on " << adapter << " in " << rows.dump(1);
    return {};
}

TEST(KrvadmLuns, ListsEveryLunOfEveryAdapter) {
    auto rows = lunsOf("");
    // Four LUNs on adapter 1 and two each on adapters 0 and 2, which agrees with the counts in the
    // filter cases.
    ASSERT_EQ(rows.size(), 8u) << rows.dump(1);
    auto disk = rowOf(rows, "Korvan-KV8200-2", 2);
    EXPECT_EQ(disk["port"], 0);
    EXPECT_EQ(disk["host"], 4);
    EXPECT_EQ(disk["channel"], 0);
    EXPECT_EQ(disk["target_wwn"], "5006016941e00010");
    // The eight-byte LUN address carries the number in its first two bytes: LUN 2 is 0002 followed
    // by zeros.
    EXPECT_EQ(disk["fcp_lun"], "0002000000000000");
    EXPECT_EQ(disk["peripheral_type"], "disk");
    EXPECT_EQ(disk["vendor"], "ARRAYCO");
    EXPECT_EQ(disk["product"], "ARRAY-A LUN");
    EXPECT_EQ(disk["revision"], "0531");
    // The size is 100 times 2^30 bytes, which divided by 10^9 gives the 107.37 GB expected below.
    EXPECT_EQ(disk["capacity_bytes"], 107374182400ull);
    EXPECT_EQ(disk["block_size"], 4096);
    EXPECT_EQ(disk["capacity"], "107.37 GB");
    EXPECT_EQ(disk["larger_than_reported"], false);
    // A tape has no capacity; without a device tree no LUN has a device.
    EXPECT_EQ(disk["initiator_port_wwn"], "100000e08b200002");
    EXPECT_EQ(disk["port_state"], "online");
    EXPECT_EQ(disk["identity"], "360060160c1e000100002000000000000") << "NAA 6 of the node name and the LUN";
    auto tape = rowOf(rows, "Korvan-KV8200-2", 0, 1);
    EXPECT_EQ(tape["channel"], 0) << "the channel, not the target (1)";
    EXPECT_EQ(tape["target"], 1);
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
    // The table writes the size without a space, unlike the "107.37 GB" in JSON, so it stays one
    // field for tools that split lines at blanks.
    EXPECT_NE(decimal.out.find("107.37GB"), std::string::npos) << decimal.out;
    EXPECT_EQ(decimal.out.find("107374182400"), std::string::npos) << "the exact bytes are for JSON\n" << decimal.out;
    Outcome binary = krvadm("luns --adapter 1 --lun 2 --binary");
    ASSERT_EQ(binary.exitCode, 0) << binary.err;
    // The same 107374182400 bytes divided by 2^30 instead of 10^9.
    EXPECT_NE(binary.out.find("100.00GiB"), std::string::npos) << binary.out;
    // Two line ends: the heading and the one LUN that matches.
    EXPECT_EQ(std::count(binary.out.begin(), binary.out.end(), '\n'), 2) << binary.out;
}

// The world of one adapter of driver `driverVersion` whose port, SCSI host
// 7, discovered one target (SCSI target 0) with a disk of 4 TiB (2^33
// blocks: beyond READ CAPACITY(10)), a tape and a small disk of 4096-byte
// blocks, each with its own identity.
std::string generationWorld(const std::string &driverVersion) {
    // In a fmt format string a doubled brace stands for one literal brace, so the single {} after
    // driver_version is the only place filled in. An edit to this JSON has to keep the braces
    // doubled.
    return fmt::format(
        R"({{"adapters": [{{"model": "KV8200", "node_wwn": "20:00:00:00:00:00:00:01", "driver_version": "{}",
            "pci_id": "0xF7001AC7", "scsi_host": 7, "ports": [{{"port_wwn": "10:00:00:00:00:00:00:01",
            "discovered": [{{"node_wwn": "50:00:00:00:00:00:00:01", "port_wwn": "50:00:00:00:00:00:00:02",
              "port_fc_id": 1, "scsi_target": 0, "luns": [
              {{"lun": 0, "blocks": 8589934592, "device_id": "60:01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:0f"}},
              {{"lun": 1, "device_type": "tape", "device_id": "50:00:00:00:00:00:00:11"}},
              {{"lun": 2, "blocks": 2048, "block_size": 4096, "device_id": "50:00:00:00:00:00:00:12"}}]}}]}}]}}]}})",
        driverVersion);
}

struct LunCase {
    uint64_t lun;
    const char *device, *generic; // in the laid-out tree
    const char *identity;        // from the world's device_id
    // Empty for the tape, which has no capacity. The test also uses this to tell tape from disk.
    std::optional<uint64_t> bytes;
};

// Listed in LUN order, because the test takes row c.lun for each case. The sg numbers count all
// three units while the sd letters count disks only, so LUN 2 is sg2 but sdb. The sizes are
// 8589934592 blocks of 512 bytes and 2048 blocks of 4096.
const LunCase kGenerationLuns[] = {
    {0, "/dev/sda", "/dev/sg0", "3600102030405060708090a0b0c0d0e0f", 4398046511104ull},
    {1, "/dev/st0", "/dev/sg1", "35000000000000011", std::nullopt},
    {2, "/dev/sdb", "/dev/sg2", "35000000000000012", 8388608},
};

class KrvadmLunsOfEachGeneration : public ::testing::TestWithParam<const char *> {};

// Every driver generation (procfs names, a /dev scan, sysfs links, no name
// at all) gets its devices from the tree by H:C:T:L, its sizes past 2 TiB
// and its identities; without the tree, no LUN has a device and the rest
// stays.
TEST_P(KrvadmLunsOfEachGeneration, ShowDeviceSgIdentityAndTrueSize) {
    ScratchDir dir;
    writeText(dir / "world.json", generationWorld(GetParam()));
    std::string world = "PQD_SIM_WORLD=" + shellQuoted((dir / "world.json").string());
    FileTree tree;
    // The tree is laid out from the same world file that luns reads later, so their addresses
    // agree. It is made once, and the second pass only stops pointing at it.
    ASSERT_EQ(krvadm("sim tree " + shellQuoted(tree.root().string()), world).exitCode, 0);
    for (bool laidOut : {true, false}) {
        SCOPED_TRACE(laidOut ? "with the tree" : "without it");
        // env takes its options before any assignment, so -u KORVAN_ROOT has to stand in front of
        // the world's variable.
        auto rows = lunsOf("", laidOut ? world + " KORVAN_ROOT=" + shellQuoted(tree.root().string())
                                       : "env -u KORVAN_ROOT " + world);
        ASSERT_EQ(rows.size(), std::size(kGenerationLuns));
        for (const LunCase &c : kGenerationLuns) {
            SCOPED_TRACE(c.lun);
            const auto &row = rows[c.lun];
            EXPECT_EQ(row["lun"], c.lun);
            // The identity is the world's device_id without colons and with a 3 in front:
            // 50:00:00:00:00:00:00:11 becomes 35000000000000011.
            EXPECT_EQ(row["identity"], c.identity);
            if (c.bytes) {
                EXPECT_EQ(row["capacity_bytes"], *c.bytes);
                EXPECT_EQ(row["larger_than_reported"], false);
            } else {
                EXPECT_TRUE(row["capacity_bytes"].is_null()) << row.dump();
            }
            // Identity and size were checked above for both passes, since they do not depend on
            // the tree. What follows needs it.
            if (!laidOut) {
                EXPECT_TRUE(row["os_device_name"].is_null()) << row.dump();
                EXPECT_TRUE(row["sg_device_name"].is_null()) << row.dump();
                continue;
            }
            EXPECT_EQ(row["host"], 7);
            EXPECT_EQ(row["os_device_name"], c.device);
            EXPECT_EQ(row["sg_device_name"], c.generic);
            // The address is host, channel, target and LUN, so LUN 1 is 7:0:0:1.
            std::string address = fmt::format("sys/class/scsi_device/7:0:0:{}/device", c.lun);
            // Drops the five characters of "/dev/", leaving a name such as sdb.
            std::string name = std::string(c.device).substr(5);
            // A unit with a size is looked for under block, the tape under scsi_tape. For LUN 1
            // the path ends in 7:0:0:1/device/scsi_tape/st0.
            EXPECT_TRUE(std::filesystem::exists(tree.root() / address /
                                                (c.bytes ? "block/" + name : "scsi_tape/" + name)));
        }
        // 4398046511104 bytes divided by 10^12 and rounded to two places.
        EXPECT_EQ(rows[0]["capacity"], "4.40 TB");
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, KrvadmLunsOfEachGeneration,
                         ::testing::Values("7.3.2", "8.0.16", "8.1.2", "8.2.0.30", "9.0.1"));

// The library's own name stays beside the device the tool found: procfs
// paths (7.x), /dev names (8.0, 8.1), none (8.2 and later).
TEST(KrvadmLuns, KeepTheNameTheLibraryGives) {
    FileTree tree;
    ASSERT_EQ(krvadm("sim tree " + shellQuoted(tree.root().string()), "env -u PQD_SIM_WORLD").exitCode, 0);
    auto rows = lunsOf("", "env -u PQD_SIM_WORLD KORVAN_ROOT=" + shellQuoted(tree.root().string()));
    ASSERT_EQ(rows.size(), 8u);
    // Disk letters run on across the adapters: LUN 1 of the first is sdb, LUN 2 of the second sde
    // and LUN 5 of the third sdg. The tape is not counted among them and gets st0.
    EXPECT_EQ(rowOf(rows, "Korvan-KV8200-2", 2)["os_device_name"], "/dev/sde");
    EXPECT_EQ(rowOf(rows, "Korvan-KV8200-2", 0, 1)["os_device_name"], "/dev/st0");
    auto older = rowOf(rows, "Korvan-KV4100-1", 1);
    EXPECT_EQ(older["os_device_name"], "/dev/sdb");
    // The procfs name holds host, target and LUN, here 3, 0 and 1. With the tree in place the host
    // is known to be 3, whereas ListsEveryLunOfEveryAdapter finds it null without one.
    EXPECT_EQ(older["library_os_device_name"], "/proc/scsi/ravn/3,0,1");
    EXPECT_EQ(older["host"], 3);
    auto newer = rowOf(rows, "Korvan-KV9402-3", 5);
    EXPECT_EQ(newer["os_device_name"], "/dev/sdg");
    EXPECT_EQ(newer["library_os_device_name"], "ravn") << "the driver name the field keeps";
    EXPECT_EQ(newer["host"], 5);
}

struct FilterCase {
    std::string args;
    std::size_t rows;
};

// GoogleTest finds this overload by its name and prints the arguments in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const FilterCase &c, std::ostream *out) { *out << c.args; }

class KrvadmLunFilters : public ::testing::TestWithParam<FilterCase> {};

TEST_P(KrvadmLunFilters, KeepOnlyTheLunsAskedFor) {
    // lunsOf also requires exit code 0 and no message, so a filter that matches nothing is an
    // empty list and not an error.
    EXPECT_EQ(lunsOf(GetParam().args).size(), GetParam().rows) << GetParam().args;
}

// Repeating an option widens the choice, while different options narrow it: adapters 1 and 2 give
// 4 + 2 = 6 rows, but disks on adapter 1 are its 4 LUNs less the tape. --lun takes a number or the
// eight-byte address, so 5 and 00:05:00:00:00:00:00:00 find the same row. Adapter 3 gives no rows,
// where the unknown adapter 9 is refused below.
INSTANTIATE_TEST_SUITE_P(
    Lines, KrvadmLunFilters,
    ::testing::Values(FilterCase{"--adapter 1", 4}, FilterCase{"--adapter Korvan-KV8200-2 --adapter 2", 6},
                      FilterCase{std::string("--target ") + kArrayOfAdapter1, 3},
                      FilterCase{"--target 5006016941e00010 --lun 1", 1}, FilterCase{"--lun 5", 1},
                      FilterCase{"--lun 00:05:00:00:00:00:00:00", 1}, FilterCase{"--lun 0x0000000000000000", 4},
                      FilterCase{"--adapter 3", 0}, FilterCase{"--lun 77", 0}, FilterCase{"--state online", 8},
                      FilterCase{"--state link_down", 0}, FilterCase{"--type tape", 1},
                      FilterCase{"--type disk --adapter 1", 3}, FilterCase{"--type disk --type tape", 8}));

class KrvadmLunRefusals : public ::testing::TestWithParam<RefusedLine> {};

TEST_P(KrvadmLunRefusals, SayWhy) { expectRefused(krvadm(GetParam().args), GetParam()); }

// Exit code 2 is for a line that cannot be understood, such as a bad WWN, a bad LUN or a missing
// value. Code 1 is for a well-formed line that names an adapter which is not there.
INSTANTIATE_TEST_SUITE_P(Lines, KrvadmLunRefusals,
                         ::testing::Values(RefusedLine{"luns --adapter 9", 1, "no adapter 9"},
                                           RefusedLine{"luns --target 50:06", 2, "not a port WWN: 50:06"},
                                           RefusedLine{"luns --lun five", 2, "not a LUN: five"},
                                           RefusedLine{"luns --adapter", 2, "--adapter"},
                                           RefusedLine{"luns --state linkdown", 2, "--state"},
                                           RefusedLine{"luns --sort colour", 2, "--sort"}));

// A LUN that does not answer is listed with what is known of it, and the
// command fails: an INQUIRY through a target port that is offline, a READ
// CAPACITY that an optical unit refuses; the others answer.
struct AnswerCase {
    const char *args;
    // Zero when the chosen LUN answers, 1 when it does not; the row is printed in both cases.
    int exitCode;
    const char *said; // on standard error; empty: nothing
};

void PrintTo(const AnswerCase &c, std::ostream *out) { *out << c.args; }

class KrvadmLunAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(KrvadmLunAnswers, FailTheCommandWhenALunDoesNotAnswer) {
    ScratchDir dir;
    // Two targets behind one port. The first is online with a LUN that answers and one of device
    // type 7 that refuses READ CAPACITY; the second has its port offline, so its only LUN cannot
    // be asked at all.
    writeText(dir / "world.json",
              R"({"adapters": [{"model": "KV8200", "node_wwn": "20:00:00:00:00:00:00:01", "driver_version": "8.1.2",
                  "pci_id": "0xF7001AC7", "scsi_host": 7, "ports": [{"port_wwn": "10:00:00:00:00:00:00:01",
                  "discovered": [{"node_wwn": "50:00:00:00:00:00:00:01", "port_wwn": "50:00:00:00:00:00:00:02",
                    "port_fc_id": 1, "scsi_target": 0, "luns": [{"lun": 0}, {"lun": 1, "device_type": 7}]},
                   {"node_wwn": "50:00:00:00:00:00:00:03", "port_wwn": "50:00:00:00:00:00:00:04",
                    "port_state": "offline", "port_fc_id": 2, "scsi_target": 1, "luns": [{"lun": 0}]}]}]}]})");
    Outcome run = krvadm(std::string("--json luns ") + GetParam().args,
                         "PQD_SIM_WORLD=" + shellQuoted((dir / "world.json").string()));
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.err;
    if (*GetParam().said)
        EXPECT_NE(run.err.find(GetParam().said), std::string::npos) << run.err;
    else
        EXPECT_EQ(run.err, "");
    // The rows are read even after exit code 1: the failure goes to standard error and standard
    // output remains complete JSON.
    auto rows = nlohmann::json::parse(run.out);
    ASSERT_EQ(rows.size(), 1u) << "listed all the same";
    EXPECT_EQ(rows[0]["path_state"], GetParam().exitCode ? rows[0]["path_state"] : "online");
}

// Each line of arguments picks exactly one of the three LUNs. The last two reach the same one, by
// its target's WWN and by the state of its path.
INSTANTIATE_TEST_SUITE_P(
    Luns, KrvadmLunAnswers,
    ::testing::Values(AnswerCase{"--target 50:00:00:00:00:00:00:02 --lun 0", 0, ""},
                      AnswerCase{"--target 50:00:00:00:00:00:00:02 --lun 1", 1, "READ CAPACITY: check condition"},
                      AnswerCase{"--target 50:00:00:00:00:00:00:04", 1, "INQUIRY failed"},
                      AnswerCase{"--state offline", 1, "INQUIRY failed"}));

// --sort orders the rows; --paths has one line per identity, its paths
// together; in a pipe every line has as many fields as the heading.
TEST(KrvadmLuns, SortAndGroupThePaths) {
    auto bySize = lunsOf("--sort size");
    ASSERT_EQ(bySize.size(), 8u);
    EXPECT_EQ(bySize[0]["capacity_bytes"], 107374182400ull);
    EXPECT_TRUE(bySize[7]["capacity_bytes"].is_null()) << "the tape, which has no size, last";
    auto byAddress = lunsOf("--sort address");
    EXPECT_EQ(byAddress[0]["host"], 4) << "host 4 first; the older driver's host is unknown without procfs";
    auto paths = lunsOf("--paths");
    // Eight rows fall into six identities. LUN 0 of array A, checked next, accounts for one merged
    // pair, so one other identity must have two paths too.
    ASSERT_EQ(paths.size(), 6u) << paths.dump(1);
    EXPECT_EQ(paths[0]["identity"], "360060160c1e000100000000000000000");
    EXPECT_EQ(paths[0]["path_count"], 2) << "array A's LUN 0 through Korvan-KV4100-1 and Korvan-KV8200-2";
    EXPECT_EQ(paths[0]["paths_online"], 2);
    // The tables of list and ports are held to the same rule as the three forms of luns.
    for (const char *args : {"luns", "luns --paths", "luns -w", "list", "ports"}) {
        Outcome run = krvadm(args, "env -u PQD_SIM_WORLD -u KORVAN_ROOT");
        ASSERT_EQ(run.exitCode, 0) << args << ": " << run.err;
        std::istringstream lines(run.out);
        std::string line;
        std::getline(lines, line);
        // Counts the words between blanks, as a script that splits the line would. An empty cell,
        // or a value printed with a blank in it such as "ARRAY-A LUN", would make a row's count
        // differ from the heading's.
        auto fields = [](const std::string &text) {
            std::istringstream words(text);
            return std::distance(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
        };
        auto heading = fields(line);
        while (std::getline(lines, line))
            EXPECT_EQ(fields(line), heading) << args << ": " << line;
    }
}

// READ CAPACITY(10) gives 0xFFFFFFFF as last LBA for every unit of 2^32
// blocks and more: READ CAPACITY(16) then tells the true size.
TEST(KrvadmLuns, TellTheTrueSizeWhereReadCapacity10Saturates) {
    ScratchDir dir;
    // The sizes stand on both sides of the limit. LUN 1 has 2^32 - 1 blocks, so its last block is
    // 0xFFFFFFFE and still fits; LUN 2 has one block more and its last is 0xFFFFFFFF, the value
    // that also means "too large". LUN 0 is far beyond.
    writeText(dir / "world.json",
              R"({"adapters": [{"model": "KV8200", "node_wwn": "20:00:00:00:00:00:00:01", "driver_version": "8.1.2",
                  "pci_id": "0xF7001AC7", "scsi_host": 7, "ports": [{"port_wwn": "10:00:00:00:00:00:00:01",
                  "discovered": [{"node_wwn": "50:00:00:00:00:00:00:01", "port_wwn": "50:00:00:00:00:00:00:02",
                  "port_fc_id": 1, "scsi_target": 0, "luns": [{"lun": 0, "blocks": 8589934592},
                  {"lun": 1, "blocks": 4294967295}, {"lun": 2, "blocks": 4294967296}]}]}]}]})");
    auto rows = lunsOf("", "PQD_SIM_WORLD=" + shellQuoted((dir / "world.json").string()));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["capacity"], "4.40 TB");
    EXPECT_EQ(rows[0]["capacity_bytes"], 4398046511104ull);
    EXPECT_EQ(rows[0]["larger_than_reported"], false);
    EXPECT_EQ(rows[1]["capacity"], "2.20 TB") << "the last block READ CAPACITY(10) can name";
    // 4294967295 blocks of 512 bytes. The next LUN is exactly 512 bytes larger, so a size taken
    // from the wrong command, or off by one block, shows here.
    EXPECT_EQ(rows[1]["capacity_bytes"], 2199023255040ull);
    EXPECT_EQ(rows[2]["capacity_bytes"], 2199023255552ull) << "the first it cannot";
    // The capacity command names one LUN by adapter, target WWN and LUN number, here the 4 TiB
    // disk: 4398046511104 divided by 2^40 is 4.00.
    Outcome binary = krvadm("--json capacity 0 50:00:00:00:00:00:00:02 0 --binary",
                            "PQD_SIM_WORLD=" + shellQuoted((dir / "world.json").string()));
    ASSERT_EQ(binary.exitCode, 0) << binary.err;
    EXPECT_EQ(nlohmann::json::parse(binary.out)["capacity"], "4.00 TiB") << "one unit rule with luns";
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
    // The last of the rows is the one checked: its disk name, sg number, target and LUN come out
    // right only if nothing before it was lost or counted twice.
    const std::size_t last = kLuns - 1;
    // For the 8.1 driver the library's own name is the /dev name. For 7.x it is a procfs path with
    // the target and LUN in hex, hence the {:x}.
    const Generation generations[] = {
        {"8.1.2", "/dev/" + diskName(last)},
        {"7.3.2", fmt::format("/proc/scsi/ravn/{},{:x},{:x}", kMappingHost, last / kLunsPerTarget,
                              last % kLunsPerTarget)}};
    for (const Generation &g : generations) {
        SCOPED_TRACE(g.driverVersion);
        auto world = dir / (std::string(g.driverVersion) + ".json");
        writeText(world, mappingWorld(kLuns, g.driverVersion));
        std::string env = "PQD_SIM_WORLD=" + shellQuoted(world.string());
        // True for the first element only, so the tree is laid out once. The second world must
        // therefore give its LUNs the same addresses, which holds because both come from
        // mappingWorld with the same count.
        if (&g == generations) {
            ASSERT_EQ(krvadm("sim tree " + shellQuoted(tree->root().string()), env).exitCode, 0);
        }
        auto rows = lunsOf("", env + " " + root);
        ASSERT_EQ(rows.size(), kLuns);
        EXPECT_EQ(rows[last]["os_device_name"], "/dev/" + diskName(last));
        EXPECT_EQ(rows[last]["sg_device_name"], "/dev/sg" + std::to_string(last));
        EXPECT_EQ(rows[last]["library_os_device_name"], g.lastName);
        EXPECT_EQ(rows[last]["host"], kMappingHost);
        // LUN numbers start again at 0 on each target, so the number is the remainder and last /
        // kLunsPerTarget is the target.
        EXPECT_EQ(rows[last]["lun"], last % kLunsPerTarget);
        EXPECT_EQ(rows[last]["capacity"], "1.07 GB");
    }
}

} // namespace

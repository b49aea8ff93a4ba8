/*
 * Checks how a locator record becomes the name of a port or LUN under each driver generation:
 * procfs files for 7.x, a /dev scan by device number for 8.0, sysfs link names for 8.1, and the
 * record kept as it is for LUNs from 8.2 on. A test lays out a private root in a FileTree, sets
 * the version in the global adapters[0], and has the naming functions overwrite a Field in place.
 * The version has to be set before the call, because it decides which lookup runs. Tests that need
 * device nodes are skipped where these cannot be made.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>
#include <string>

#include "korvan/frame.h"
#include "korvan/targets.h"
#include "support/fifo_guard.h"
#include "support/file_tree.h"
#include "targets/device_names.h"
#include "targets/lun_name_search.h"

namespace {

using korvan::test::FileTree;

// Stands for "no target" or "no LUN". Field stores it as an unsigned value, and portName casts it
// back to -1.
constexpr int32_t kNone = -1;

// A field as the adapter access library leaves it: the locator at its
// start, the rest zero.
struct Field {
    char text[KORVAN_OS_DEVICE_NAME_SIZE] = {};

    Field(const char *driver, int32_t instance, int32_t target, int32_t lun, int32_t host) {
        ScsiDeviceAddress a{};
        std::strncpy(a.driverName, driver, sizeof a.driverName - 1);
        a.instance = static_cast<uint32_t>(instance);
        a.target = static_cast<uint32_t>(target);
        a.lun = static_cast<uint32_t>(lun);
        a.hostNo = static_cast<uint32_t>(host);
        std::memcpy(text, &a, sizeof a);
    }
    // The record lies in the same bytes as the name, so once a name is written the locator can no
    // longer be read from it.
    const ScsiDeviceAddress *record() const { return reinterpret_cast<const ScsiDeviceAddress *>(text); }
    // The text up to the first zero byte: the device name once one is written, before that the
    // driver name at the start of the record.
    std::string name() const { return text; }
};

// Adapter 0 served by a driver of the given version, over a private root.
class DeviceNames : public ::testing::Test {
  protected:
    // Tests that set no version of their own therefore run with the /dev scan of driver 8.0.
    void SetUp() override { driver("8.0.16"); }
    // The adapter table is global and outlives the fixture, so the version must not reach the next
    // test.
    void TearDown() override { std::memset(&adapters[0], 0, sizeof adapters[0]); }
    void driver(const char *version) {
        // Clearing first leaves no tail of a longer version, as when "7.1" replaces "8.0.16", and
        // the copy of at most size - 1 bytes keeps the final NUL.
        std::memset(adapters[0].driverVersion, 0, sizeof adapters[0].driverVersion);
        std::strncpy(adapters[0].driverVersion, version, sizeof adapters[0].driverVersion - 1);
    }
    // The port name rule as the port-attribute operations apply it.
    int portName(Field &f) {
        const auto *r = f.record();
        // Output, driver name and record all point into f.text, so these tests also cover a call
        // whose result overwrites its own input.
        return getOSDevName(f.text, f.text, static_cast<int32_t>(r->instance), static_cast<int32_t>(r->target),
                            static_cast<int32_t>(r->lun), 0, r);
    }
    // Takes the field by value, so the caller's record survives. An empty result means that no
    // name was found.
    std::string lunName(Field f) {
        getTargetOSDevName(f.text, 0, f.record());
        return f.name();
    }
    FileTree tree;
};

// Older drivers: the driver's procfs files.

TEST_F(DeviceNames, OlderDriverPortNameStartsAtTheFirstProcfsHost) {
    driver("7.3.2");
    tree.file("/proc/scsi/ravn/2");
    tree.file("/proc/scsi/ravn/3");
    // The first host number present is 2, and instance 1 is added to it: 2 + 1 = 3. The record's
    // own host number, 99, plays no part with this driver.
    Field f("ravn", 1, kNone, kNone, 99);
    ASSERT_EQ(portName(f), 0);
    EXPECT_EQ(f.name(), "/proc/scsi/ravn/3");
}

struct ProcfsCase {
    int32_t target, lun;
    const char *expected;
};

class ProcfsLunNames : public DeviceNames, public ::testing::WithParamInterface<ProcfsCase> {};

TEST_P(ProcfsLunNames, TargetAndLunInLowerCaseHexadecimal) {
    driver("7.1");
    tree.file("/proc/scsi/ravn/0");
    EXPECT_EQ(lunName(Field("ravn", 0, GetParam().target, GetParam().lun, 7)), GetParam().expected);
}

// A target or LUN of kNone drops its part of the name along with the comma. The numbers are
// neither padded nor cut: 0x7FF gives 7ff and 0x4000 gives 4000.
INSTANTIATE_TEST_SUITE_P(Forms, ProcfsLunNames,
                         ::testing::Values(ProcfsCase{0x1A, 3, "/proc/scsi/ravn/0,1a,3"},
                                           ProcfsCase{0x1A, kNone, "/proc/scsi/ravn/0,1a"},
                                           ProcfsCase{kNone, kNone, "/proc/scsi/ravn/0"},
                                           ProcfsCase{0x7FF, 0x4000, "/proc/scsi/ravn/0,7ff,4000"}));

TEST_F(DeviceNames, OlderDriverWithoutProcfsFilesFindsNothing) {
    driver("7.3.2");
    tree.file("/proc/scsi/ravn/512"); // beyond the probed host numbers
    Field port("ravn", 0, kNone, kNone, 0);
    // Failure returns 1 and also empties the field, which held "ravn" from the record until then.
    EXPECT_EQ(portName(port), 1);
    EXPECT_EQ(port.name(), "");
    EXPECT_EQ(lunName(Field("ravn", 0, 1, 0, 0)), "");
}

TEST_F(DeviceNames, ProbeStopsAtTheLastHostNumber) {
    driver("7.3.2");
    // Together with the test before, this fixes the range of the probe: 511 is still found, 512 is
    // not.
    tree.file("/proc/scsi/ravn/511");
    Field f("ravn", 0, kNone, kNone, 0);
    ASSERT_EQ(portName(f), 0);
    EXPECT_EQ(f.name(), "/proc/scsi/ravn/511");
}

// Only the driver's regular files count, and nothing planted in their place
// blocks the search.
TEST_F(DeviceNames, SpecialFilesInPlaceOfTheDriversFilesAreNotTaken) {
    driver("7.3.2");
    // Hosts 0 and 1 exist by name but are a FIFO and a directory, so the first host that counts is
    // 2.
    tree.fifo("/proc/scsi/ravn/0");
    tree.directory("/proc/scsi/ravn/1");
    tree.file("/proc/scsi/ravn/2");
    tree.fifo("/sys/class/scsi_device/4:0:0:0/device/block/dev");
    tree.file("/sys/class/scsi_device/4:0:0:0/device/tape/dev", "9:0\n");
    // Made after the FIFOs and before the first lookup, so that it covers the procfs probe as well
    // as the read of the dev file.
    korvan::test::FifoGuard guard({tree.at("/proc/scsi/ravn/0"), tree.at("/sys/class/scsi_device/4:0:0:0/device/block/dev")});
    Field f("ravn", 0, kNone, kNone, 0);
    ASSERT_EQ(portName(f), 0);
    EXPECT_EQ(f.name(), "/proc/scsi/ravn/2");
    // The odd start value of kind shows whether the call really stored one.
    uint32_t major = 0, minor = 0, kind = 77;
    ASSERT_EQ(getMyMajMin(4, 0, 0, &major, &minor, &kind), 0);
    EXPECT_EQ(kind, uint32_t{KORVAN_DEV_TAPE}) << "the block file is no regular file: the tape file is read";
}

TEST_F(DeviceNames, DriverNamesThatLeaveTheProcfsDirectoryFindNothing) {
    driver("7.3.2");
    // These files lie where the names would lead if simply joined to /proc/scsi: "" and "." to
    // /proc/scsi/0, ".." to /proc/0 and "../../etc" to /etc/0. A lookup that took such a name
    // would therefore find a file and fail the test.
    tree.file("/proc/scsi/0");
    tree.file("/proc/0");
    tree.file("/etc/0");
    for (const char *driverName : {"", ".", "..", "../../etc"}) {
        Field f(driverName, 0, kNone, kNone, 0);
        EXPECT_EQ(portName(f), 1) << driverName;
        EXPECT_EQ(f.name(), "") << driverName;
    }
}

TEST_F(DeviceNames, ProcfsNameThatWouldNotFitTheFieldIsNotMade) {
    driver("7.3.2");
    // The path comes to 11 + 250 + 2 = 263 characters. The name itself stays below the usual limit
    // of 255 bytes for one path component, so the file can exist and length alone is the reason
    // for the refusal.
    std::string longName(250, 'd');
    tree.file("/proc/scsi/" + longName + "/0");
    char out[KORVAN_OS_DEVICE_NAME_SIZE];
    EXPECT_EQ(getOSDevName(out, longName.c_str(), 0, kNone, kNone, 0, nullptr), 1);
    EXPECT_STREQ(out, "");
}

TEST_F(DeviceNames, ProcfsNameThatExactlyFillsTheFieldIsMade) {
    driver("7.3.2");
    // The fixed parts take 11 + 2 = 13 characters, and the driver name fills up the rest to give a
    // path of exactly the wanted length. The first round leaves room for the NUL, the second is
    // one character too long.
    const std::size_t fixed = std::strlen("/proc/scsi/") + std::strlen("/0");
    for (std::size_t length : {std::size_t{KORVAN_OS_DEVICE_NAME_SIZE - 1}, std::size_t{KORVAN_OS_DEVICE_NAME_SIZE}}) {
        std::string driverName(length - fixed, 'd');
        tree.file("/proc/scsi/" + driverName + "/0");
        char out[KORVAN_OS_DEVICE_NAME_SIZE + 1];
        // A guard byte behind the field: it changes if the name or its NUL is written one byte too
        // far.
        out[KORVAN_OS_DEVICE_NAME_SIZE] = 'x'; // past the field
        bool fits = length < KORVAN_OS_DEVICE_NAME_SIZE; // with its NUL
        EXPECT_EQ(getOSDevName(out, driverName.c_str(), 0, kNone, kNone, 0, nullptr), fits ? 0 : 1) << length;
        EXPECT_EQ(std::strlen(out), fits ? length : 0) << length;
        EXPECT_EQ(out[KORVAN_OS_DEVICE_NAME_SIZE], 'x') << length;
    }
}

// Newer drivers: ports by their sysfs host directory.

class NewerPortNames : public DeviceNames, public ::testing::WithParamInterface<const char *> {};

TEST_P(NewerPortNames, AreTheSysfsHostDirectory) {
    driver(GetParam());
    Field f("ravn", 0, kNone, kNone, 5);
    ASSERT_EQ(portName(f), 0);
    EXPECT_EQ(f.name(), "/sys/class/scsi_host/host5");
    // Without a record there is no host number to build the name from. The call fails but leaves
    // the buffer as it was, unlike the procfs lookup, which empties it.
    char out[KORVAN_OS_DEVICE_NAME_SIZE] = "untouched";
    EXPECT_EQ(getOSDevName(out, "ravn", 0, kNone, kNone, 0, nullptr), 1);
    EXPECT_STREQ(out, "untouched");
}

INSTANTIATE_TEST_SUITE_P(Drivers, NewerPortNames, ::testing::Values("8.0.16", "8.1.2", "8.2.0.30", "9.0.1"));

class LaterLunNames : public DeviceNames, public ::testing::WithParamInterface<const char *> {};

TEST_P(LaterLunNames, KeepTheRecord) {
    driver(GetParam());
    Field before("ravn", 0, 1, 2, 5);
    // The copy is handed to the call and the first one kept, so that the whole field can be
    // compared and not just the text before the first NUL.
    Field after = before;
    getTargetOSDevName(after.text, 0, after.record());
    EXPECT_EQ(std::memcmp(before.text, after.text, sizeof before.text), 0);
    EXPECT_EQ(after.name(), "ravn");
}

// "8.10" counts as minor version ten and so as later than 8.1; a comparison of the leading text
// would take it for 8.1 and look for link names.
INSTANTIATE_TEST_SUITE_P(Drivers, LaterLunNames, ::testing::Values("8.2.0.30", "8.10", "9.0.1"));

TEST_F(DeviceNames, NullRecordLeavesTheLunFieldAlone) {
    char field[KORVAN_OS_DEVICE_NAME_SIZE] = "ravn";
    // The default driver 8.0 would otherwise search and empty the field on failure; with a null
    // record the field is not touched at all.
    getTargetOSDevName(field, 0, nullptr);
    EXPECT_STREQ(field, "ravn");
}

// Driver 8.0: /dev by the device number of the LUN's sysfs dev file.

TEST_F(DeviceNames, DevScanChoosesTheNodeWithTheLunsNumber) {
    // The directory name is host:channel:target:LUN, so 4:0:1:2 belongs to the field below with
    // target 1, LUN 2 and host 4, on channel 0.
    tree.file("/sys/class/scsi_device/4:0:1:2/device/block/dev", "8:16\n");
    KORVAN_REQUIRE_NODE(tree, "/dev/sda", true, 8, 0);
    KORVAN_REQUIRE_NODE(tree, "/dev/sdb", true, 8, 16);
    KORVAN_REQUIRE_NODE(tree, "/dev/sg1", false, 8, 16); // a character node of the same number
    EXPECT_EQ(lunName(Field("ravn", 0, 1, 2, 4)), "/dev/sdb");
}

TEST_F(DeviceNames, DevScanNamesANodeWhoseNameFillsTheField) {
    tree.file("/sys/class/scsi_device/4:0:1:2/device/block/dev", "8:16\n");
    // The 5 is the length of "/dev/". The whole path has size - 1 characters, which leaves one
    // byte for the NUL.
    const std::string longest = "/dev/" + std::string(KORVAN_OS_DEVICE_NAME_SIZE - 1 - 5, 'd');
    KORVAN_REQUIRE_NODE(tree, longest, true, 8, 16);
    EXPECT_EQ(lunName(Field("ravn", 0, 1, 2, 4)), longest);
}

TEST_F(DeviceNames, DevScanTakesTheFirstMatchInDirectoryOrder) {
    tree.file("/sys/class/scsi_device/4:0:0:0/device/block/dev", "8:16\n");
    KORVAN_REQUIRE_NODE(tree, "/dev/sdb", true, 8, 16);
    KORVAN_REQUIRE_NODE(tree, "/dev/disk-b", true, 8, 16);
    // The order of creation need not be the order of listing, so the expected name is taken from
    // the directory itself.
    std::vector<std::string> order = tree.listing("/dev");
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(lunName(Field("ravn", 0, 0, 0, 4)), "/dev/" + order.front());
}

TEST_F(DeviceNames, DevScanNeverChoosesALinkWhereTheDirectoryTellsEntryTypes) {
    tree.file("/sys/class/scsi_device/4:0:0:0/device/block/dev", "8:16\n");
    // Enough links that some come before the node in directory order.
    for (int i = 0; i < 20; ++i)
        tree.link("/dev/alias" + std::to_string(i), "sdb");
    // Each alias leads to this node and would match 8:16 if it were followed, so any other answer
    // shows that a link was taken.
    KORVAN_REQUIRE_NODE(tree, "/dev/sdb", true, 8, 16);
    EXPECT_EQ(lunName(Field("ravn", 0, 0, 0, 4)), "/dev/sdb");
}

TEST_F(DeviceNames, TapeDevFileComparesOnlyCharacterNodes) {
    // The kind comes from which dev file was found: tape asks for character nodes, so the block
    // node with the same number 9:0 must lose.
    tree.file("/sys/class/scsi_device/4:0:3:0/device/tape/dev", "9:0\n");
    KORVAN_REQUIRE_NODE(tree, "/dev/block-9-0", true, 9, 0);
    KORVAN_REQUIRE_NODE(tree, "/dev/st0", false, 9, 0);
    EXPECT_EQ(lunName(Field("ravn", 0, 3, 0, 4)), "/dev/st0");
}

TEST_F(DeviceNames, DevScanWithoutAMatchLeavesTheFieldEmpty) {
    // The LUN has a number, 8:32, but the one node is 8:16. The second check fails a step earlier,
    // with no dev file to read a number from.
    tree.file("/sys/class/scsi_device/4:0:0:0/device/block/dev", "8:32\n");
    KORVAN_REQUIRE_NODE(tree, "/dev/sdb", true, 8, 16);
    EXPECT_EQ(lunName(Field("ravn", 0, 0, 0, 4)), "");
    EXPECT_EQ(lunName(Field("ravn", 0, 9, 9, 4)), "") << "no sysfs entry for the LUN";
}

struct DevFileCase {
    const char *block; // null: no block dev file
    const char *tape;  // null: no tape dev file
    int result;
    // Compared only when result is 0, so the failing cases fill them with zeros.
    uint32_t major, minor, kind;
};

class DevFiles : public DeviceNames, public ::testing::WithParamInterface<DevFileCase> {};

TEST_P(DevFiles, GiveTheNumberAndKind) {
    const DevFileCase &c = GetParam();
    if (c.block)
        tree.file("/sys/class/scsi_device/2:0:1:0/device/block/dev", c.block);
    if (c.tape)
        tree.file("/sys/class/scsi_device/2:0:1:0/device/tape/dev", c.tape);
    // Values that no case expects, so a success that leaves one of them unwritten is noticed.
    uint32_t major = 77, minor = 77, kind = 77;
    ASSERT_EQ(getMyMajMin(2, 1, 0, &major, &minor, &kind), c.result);
    if (c.result == 0) {
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
        EXPECT_EQ(kind, c.kind);
    }
}

// The newline is optional, and where both files exist the block file wins. A major that does not
// start with a digit reads as 0, so "-8:16" gives 0:16, while "816" without a colon fails.
INSTANTIATE_TEST_SUITE_P(
    Contents, DevFiles,
    ::testing::Values(DevFileCase{"8:16\n", nullptr, 0, 8, 16, KORVAN_DEV_BLOCK},
                      DevFileCase{"65:240", nullptr, 0, 65, 240, KORVAN_DEV_BLOCK},
                      DevFileCase{"-8:16\n", nullptr, 0, 0, 16, KORVAN_DEV_BLOCK},
                      DevFileCase{nullptr, "9:128\n", 0, 9, 128, KORVAN_DEV_TAPE},
                      DevFileCase{"8:16\n", "9:0\n", 0, 8, 16, KORVAN_DEV_BLOCK},
                      // A block file without a line ends the search: the tape file is not tried.
                      DevFileCase{"", "9:0\n", 1, 0, 0, 0},
                      DevFileCase{"816\n", nullptr, 1, 0, 0, 0}, DevFileCase{nullptr, nullptr, 1, 0, 0, 0}));

TEST_F(DeviceNames, DevEntryStatusFollowsLinksAndChecksTheKind) {
    KORVAN_REQUIRE_NODE(tree, "/dev/sdc", true, 8, 32);
    tree.link("/dev/by-link", "sdc");
    tree.file("/dev/plain");
    uint32_t major = 0, minor = 0;
    // Here a link is followed to its node and gives sdc's 8:32, whereas the scan passes links over
    // when the directory reports entry types.
    EXPECT_EQ(getDevMajMin("by-link", &major, &minor, KORVAN_DEV_BLOCK), 0);
    EXPECT_EQ(major, 8u);
    EXPECT_EQ(minor, 32u);
    // The node exists, but it is a block node and a tape is a character device, so the kind
    // decides against it.
    EXPECT_EQ(getDevMajMin("sdc", &major, &minor, KORVAN_DEV_TAPE), 1);
    EXPECT_EQ(getDevMajMin("plain", &major, &minor, KORVAN_DEV_BLOCK), 1);
    EXPECT_EQ(getDevMajMin("missing", &major, &minor, KORVAN_DEV_BLOCK), 1);
}

// One search names the LUNs of one call, each by the first node of its kind
// and number in directory order, whatever order the LUNs come in.
TEST_F(DeviceNames, OneSearchNamesEveryLunByTheFirstMatchingNodeInDirectoryOrder) {
    struct Lun {
        int32_t target;
        const char *devFile;
        const char *number;
        bool block;
        uint32_t major, minor;
    };
    // The loop below uses the target as an index into this array, so entry i must keep target i.
    // The last three fields repeat the number text and kind in the form that firstMatch compares.
    const Lun luns[] = {{0, "block", "8:16\n", true, 8, 16},
                        {1, "block", "8:32\n", true, 8, 32},
                        {2, "tape", "9:0\n", false, 9, 0},
                        {3, "block", "8:48\n", true, 8, 48},  // no node has its number
                        {4, "tape", "9:1\n", false, 9, 1}};   // nor this one
    struct Node {
        const char *name;
        bool block;
        uint32_t major, minor;
    };
    // Two numbers have two nodes each, 8:16 and 9:0, so that order matters. The nodes sg2 and
    // blk-9-0 carry a wanted number with the wrong kind and must not be chosen.
    const Node nodes[] = {{"sdb", true, 8, 16}, {"disk-b", true, 8, 16}, {"sdc", true, 8, 32},
                          {"sg2", false, 8, 32}, {"st0", false, 9, 0},    {"nst0", false, 9, 0},
                          {"blk-9-0", true, 9, 0}};
    for (const Lun &l : luns)
        tree.file("/sys/class/scsi_device/4:0:" + std::to_string(l.target) + ":0/device/" + l.devFile + "/dev",
                  l.number);
    for (const Node &n : nodes)
        KORVAN_REQUIRE_NODE(tree, std::string("/dev/") + n.name, n.block, n.major, n.minor);
    tree.link("/dev/alias-sdc", "sdc");
    const std::vector<std::string> order = tree.listing("/dev");
    // Works out the expected name apart from the code under test: the first listed entry whose
    // kind, major and minor all agree. The alias is not in nodes, so it is never expected.
    auto firstMatch = [&](const Lun &l) -> std::string {
        for (const std::string &name : order)
            for (const Node &n : nodes)
                if (name == n.name && n.block == l.block && n.major == l.major && n.minor == l.minor)
                    return "/dev/" + name;
        return "";
    };
    // The LUNs without a node first: their walks pass every node.
    korvan::LunNameSearch search;
    // Each target except 4 is asked for twice, so an answer must not change with what the same
    // search was asked before.
    for (int32_t target : {3, 4, 2, 1, 0, 3, 0, 1, 2}) {
        // The old text must be gone even when nothing is found, since firstMatch then gives an
        // empty string.
        char out[KORVAN_OS_DEVICE_NAME_SIZE] = "old";
        bool found = search.devScanName(out, {4, target, 0});
        EXPECT_EQ(out, firstMatch(luns[target])) << "target " << target;
        EXPECT_EQ(found, out[0] != '\0') << "target " << target;
    }
}

TEST_F(DeviceNames, OneSearchNamesTheLunsOfSeveralDrivers) {
    driver("7.3.2");
    tree.file("/proc/scsi/ravn/2");
    tree.file("/proc/scsi/other/0");
    korvan::LunNameSearch search;
    // For ravn only file 2 exists, yet instance 1 gives 3: the instance is added to the first host
    // number, not looked up. Asking for the other driver in between checks that its first host, 0,
    // is not mixed up with ravn's 2.
    Field first("ravn", 1, 4, 5, 0), other("other", 0, 1, kNone, 0), again("ravn", 0, 6, 7, 0);
    search.nameLun(first.text, 0, first.record());
    search.nameLun(other.text, 0, other.record());
    search.nameLun(again.text, 0, again.record());
    EXPECT_EQ(first.name(), "/proc/scsi/ravn/3,4,5");
    EXPECT_EQ(other.name(), "/proc/scsi/other/0,1");
    EXPECT_EQ(again.name(), "/proc/scsi/ravn/2,6,7");
}

// Driver 8.1: the link names of the LUN's sysfs device directory.

struct LinkCase {
    std::vector<const char *> entries;
    const char *expected;
};

class SysfsLinkNames : public DeviceNames, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(SysfsLinkNames, NameTheDevice) {
    driver("8.1.4");
    // The links lead nowhere in this tree, because only their names matter. The vendor file stands
    // for the ordinary entries that the search must pass over.
    for (const char *entry : GetParam().entries)
        tree.link(std::string("/sys/class/scsi_device/6:0:2:1/device/") + entry, "../../somewhere");
    tree.file("/sys/class/scsi_device/6:0:2:1/device/vendor", "KORVAN\n");
    EXPECT_EQ(lunName(Field("ravn", 0, 2, 1, 6)), GetParam().expected);
}

// The name is what follows the colon of a block or scsi_tape entry, so "block:sdb" gives /dev/sdb.
// Nothing after the colon means no name, and a scsi_generic entry never supplies one.
INSTANTIATE_TEST_SUITE_P(Entries, SysfsLinkNames,
                         ::testing::Values(LinkCase{{"scsi_generic:sg1", "block:sdb"}, "/dev/sdb"},
                                           LinkCase{{"scsi_tape:st2"}, "/dev/st2"},
                                           LinkCase{{"block:a"}, "/dev/a"},
                                           LinkCase{{"block:"}, ""}, LinkCase{{"scsi_tape:"}, ""},
                                           LinkCase{{"scsi_generic:sg1"}, ""}, LinkCase{{}, ""}));

TEST_F(DeviceNames, SysfsLinksOfAMissingLunFindNothing) {
    // The device directory does not exist here; the call must report failure and still clear the
    // old text.
    char out[KORVAN_OS_DEVICE_NAME_SIZE] = "old";
    EXPECT_EQ(getLnxOsDevName8_1(out, 6, 2, 1), 1);
    EXPECT_STREQ(out, "");
}

// Which /dev entries the scan compares, by the type the directory reports.

struct CandidateCase {
    // The entry type as readdir reports it in d_type, one of the DT_ values.
    unsigned char type;
    uint32_t kind;
    bool candidate;
};

// Needs neither a tree nor an adapter, so the choice by entry type is checked even where device
// nodes cannot be made and the scan tests are skipped.
class DevCandidates : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(DevCandidates, FollowTheReportedEntryType) {
    EXPECT_EQ(korvan::isDevCandidate(GetParam().type, GetParam().kind), GetParam().candidate);
}

// A link is passed over; only where the file system reports no types at all
// is every entry's status taken, links followed.
INSTANTIATE_TEST_SUITE_P(Types, DevCandidates,
                         ::testing::Values(CandidateCase{DT_BLK, KORVAN_DEV_BLOCK, true},
                                           CandidateCase{DT_CHR, KORVAN_DEV_BLOCK, false},
                                           CandidateCase{DT_CHR, KORVAN_DEV_TAPE, true},
                                           CandidateCase{DT_BLK, KORVAN_DEV_TAPE, false},
                                           CandidateCase{DT_LNK, KORVAN_DEV_BLOCK, false},
                                           CandidateCase{DT_LNK, KORVAN_DEV_TAPE, false},
                                           CandidateCase{DT_DIR, KORVAN_DEV_BLOCK, false},
                                           CandidateCase{DT_REG, KORVAN_DEV_TAPE, false},
                                           CandidateCase{DT_UNKNOWN, KORVAN_DEV_BLOCK, true},
                                           CandidateCase{DT_UNKNOWN, KORVAN_DEV_TAPE, true}));

TEST(WhiteSpace, SkipsBlanksAndTabsOnly) {
    char text[] = " \t \nx";
    // Blank, tab and blank are skipped, and the newline at index 3 stops the walk. The result
    // points into the given text; nothing is copied.
    EXPECT_EQ(skipWhiteSpace(text), text + 3);
    char none[] = "x";
    EXPECT_EQ(skipWhiteSpace(none), none);
}

} // namespace

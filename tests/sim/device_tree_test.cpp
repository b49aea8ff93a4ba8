// The procfs, sysfs and /dev tree the simulator lays out for a world, and
// the names the library makes from it for every driver generation.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "korvan/info.h"
#include "korvan/targets.h"
#include "support/file_tree.h"
#include "support/sim_fixture.h"
#include "world/world.h"

namespace {

using korvan::test::FileTree;
using korvan::test::SimTest;

// A LUN's locator as the driver leaves it in a target mapping.
std::string lunName(uint32_t adapter, const char *driver, uint32_t instance, uint32_t host, int32_t target,
                    int32_t lun) {
    char field[KORVAN_OS_DEVICE_NAME_SIZE] = {};
    ScsiDeviceAddress a{};
    std::strncpy(a.driverName, driver, sizeof a.driverName - 1);
    a.instance = instance;
    a.target = static_cast<uint32_t>(target);
    a.lun = static_cast<uint32_t>(lun);
    a.hostNo = host;
    std::memcpy(field, &a, sizeof a);
    getTargetOSDevName(field, adapter, reinterpret_cast<const ScsiDeviceAddress *>(field));
    return field;
}

std::string readText(const std::filesystem::path &p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    return line;
}

class DeviceTree : public SimTest {
  protected:
    // Lays out the tree of the world in force; false when it lacks nodes.
    bool layOut() {
        char message[256];
        int result = pqdsim_lay_out_tree(tree.root().c_str(), message, sizeof message);
        EXPECT_GE(result, 0) << message;
        return result == 0;
    }
    std::string portName(uint32_t adapter, uint32_t port) {
        std::string name = "Korvan-" + std::string(sniaAdapters[adapter].adapterAttributes.Model) + "-" +
                           std::to_string(adapter + 1);
        HBA_HANDLE h = KORVAN_OpenAdapter(name.data());
        HBA_PORTATTRIBUTES attributes{};
        EXPECT_EQ(KORVAN_GetAdapterPortAttributes(h, port, &attributes), HBA_STATUS_OK);
        KORVAN_CloseAdapter(h);
        return attributes.OSDeviceName;
    }
    FileTree tree;
};

TEST_F(DeviceTree, BuiltInWorldGetsANameForEveryGeneration) {
    loadWorld(pqdsim::defaultWorldText());
    KORVAN_InitLibrary();
    if (!layOut())
        GTEST_SKIP() << "device nodes cannot be created here (needs the right to create device nodes)";
    // Ports: procfs for the older driver, sysfs host directories after.
    EXPECT_EQ(portName(0, 0), "/proc/scsi/ravn/3");
    EXPECT_EQ(portName(1, 0), "/sys/class/scsi_host/host4");
    EXPECT_EQ(portName(2, 0), "/sys/class/scsi_host/host5");
    // Each port is a SCSI host of its own, also the second port of a channel.
    EXPECT_EQ(portName(2, 1), "/sys/class/scsi_host/host6");
    EXPECT_EQ(portName(3, 0), "/sys/class/scsi_host/host7");
    // LUNs: procfs (7.3.2), /dev by number (8.0.16), the record (8.2.0.30).
    EXPECT_EQ(lunName(0, "ravn", 0, 3, 0, 1), "/proc/scsi/ravn/3,0,1");
    EXPECT_EQ(lunName(1, "ravn", 1, 4, 0, 1), "/dev/sdd");
    EXPECT_EQ(lunName(1, "ravn", 1, 4, 1, 0), "/dev/st0");
    EXPECT_EQ(lunName(2, "ravn", 2, 5, 0, 5), "ravn");
}

TEST_F(DeviceTree, LaysOutHostsDevFilesLinksAndNodes) {
    loadWorld(pqdsim::defaultWorldText());
    bool nodes = layOut();
    EXPECT_TRUE(std::filesystem::is_regular_file(tree.at("/proc/scsi/ravn/3")));
    EXPECT_EQ(readText(tree.at("/sys/class/scsi_host/host6/proc_name")), "ravn");
    EXPECT_EQ(readText(tree.at("/sys/class/scsi_host/host7/proc_name")), "ravn");
    EXPECT_EQ(readText(tree.at("/sys/class/scsi_device/4:0:0:2/device/block/dev")), "8:64");
    EXPECT_EQ(readText(tree.at("/sys/class/scsi_device/4:0:1:0/device/tape/dev")), "9:0");
    EXPECT_TRUE(std::filesystem::is_symlink(tree.at("/sys/class/scsi_device/5:0:0:5/device/block:sdg")));
    EXPECT_TRUE(std::filesystem::is_symlink(tree.at("/sys/class/scsi_device/4:0:1:0/device/scsi_tape:st0")));
    EXPECT_TRUE(std::filesystem::is_symlink(tree.at("/sys/class/scsi_device/3:0:0:0/device/scsi_generic:sg0")));
    if (nodes) {
        EXPECT_TRUE(std::filesystem::is_block_file(tree.at("/dev/sdg")));
        EXPECT_TRUE(std::filesystem::is_character_file(tree.at("/dev/st0")));
        EXPECT_TRUE(std::filesystem::is_character_file(tree.at("/dev/sg7")));
    }
    EXPECT_EQ(layOut(), nodes) << "laying out again replaces what is there";
}

TEST_F(DeviceTree, SysfsLinkNamesServeDriverEightOne) {
    loadWorld(R"({"adapters": [{"model": "KV8100", "node_wwn": "20:00:00:00:00:00:00:01",
      "driver_version": "8.1.3", "pci_id": 1, "scsi_host": 9,
      "ports": [{"port_wwn": "10:00:00:00:00:00:00:01", "discovered": [
        {"node_wwn": "50:00:00:00:00:00:00:10", "port_wwn": "50:00:00:00:00:00:00:11", "scsi_target": 2,
         "luns": [{"lun": 0}, {"lun": 1, "device_type": "tape"}, {"lun": 7}]}]}]}]})");
    KORVAN_InitLibrary();
    layOut();
    // No /dev node is needed: the names come from the link entries.
    EXPECT_EQ(lunName(0, "ravn", 0, 9, 2, 0), "/dev/sda");
    EXPECT_EQ(lunName(0, "ravn", 0, 9, 2, 1), "/dev/st0");
    EXPECT_EQ(lunName(0, "ravn", 0, 9, 2, 7), "/dev/sdb");
    EXPECT_EQ(lunName(0, "ravn", 0, 9, 2, 3), "") << "a LUN the world does not have";
}

TEST_F(DeviceTree, MissingTreeGivesEmptyNames) {
    loadWorld(pqdsim::defaultWorldText());
    KORVAN_InitLibrary();
    // Nothing is laid out under the root.
    EXPECT_EQ(portName(0, 0), "");
    EXPECT_EQ(lunName(0, "ravn", 0, 3, 0, 1), "");
    EXPECT_EQ(lunName(1, "ravn", 1, 4, 0, 1), "");
    EXPECT_EQ(portName(1, 0), "/sys/class/scsi_host/host4") << "newer port names need no tree";
}

TEST_F(DeviceTree, RefusesAMissingRoot) {
    char message[128];
    EXPECT_EQ(pqdsim_lay_out_tree(nullptr, message, sizeof message), -1);
    EXPECT_STRNE(message, "");
    EXPECT_EQ(pqdsim_lay_out_tree("", nullptr, 0), -1);
}

} // namespace

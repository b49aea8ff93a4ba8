// A mapping of 10,000 LUNs, on a device tree the simulator lays out: every
// entry of both mapping calls gets its own LUN's device name. The tree of
// some 70,000 entries is laid out in memory where the system has a memory
// file system.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "korvan/frame.h"
#include "support/file_tree.h"
#include "support/scale_worlds.h"
#include "support/sim_fixture.h"

namespace {

using korvan::test::diskName;
using korvan::test::FileTree;
using korvan::test::kLunsPerTarget;
using korvan::test::kMappingHost;
using korvan::test::mappingWorld;
using korvan::test::memoryFileTree;
using korvan::test::SimTest;

constexpr std::size_t kLuns = 10000;

// Room for `entries` entries past the declared single one.
template <typename Table, typename Entry> class Room {
  public:
    explicit Room(std::size_t entries) : bytes_(sizeof(Table) + entries * sizeof(Entry)) {
        table()->NumberOfEntries = static_cast<HBA_UINT32>(entries);
    }
    Table *table() { return reinterpret_cast<Table *>(bytes_.data()); }
    const Entry &operator[](std::size_t i) { return (&table()->entry[0])[i]; }

  private:
    std::vector<uint8_t> bytes_;
};

// A driver generation and how it names LUNs: by sysfs link names (8.1),
// or by procfs path (7.x).
struct Generation {
    const char *driverVersion;
    bool sysfsLinks;
};
constexpr Generation kGenerations[] = {{"8.1.2", true}, {"7.3.2", false}};

// The name the driver generation gives the i-th LUN of the world.
std::string expectedName(const Generation &g, std::size_t i) {
    if (g.sysfsLinks)
        return "/dev/" + diskName(i);
    char name[64];
    std::snprintf(name, sizeof name, "/proc/scsi/ravn/%d,%zx,%zx", kMappingHost, i / kLunsPerTarget,
                  i % kLunsPerTarget);
    return name;
}

class ManyLuns : public SimTest {
  protected:
    // The library started on the world of 10,000 LUNs served by `g`, and
    // the adapter open.
    void start(const Generation &g) {
        loadWorld(mappingWorld(kLuns, g.driverVersion));
        ASSERT_EQ(api_.LoadLibraryHandler(), HBA_STATUS_OK);
        char name[256] = {};
        ASSERT_EQ(api_.GetAdapterNameHandler(0, name), HBA_STATUS_OK);
        handle_ = api_.OpenAdapterHandler(name);
        ASSERT_NE(handle_, 0u);
    }
    void stop() {
        api_.CloseAdapterHandler(handle_);
        api_.FreeLibraryHandler();
        pqdsim_reset();
    }

    template <typename Entry> void expectNamed(const Generation &g, const Entry &e, std::size_t i) {
        EXPECT_EQ(e.ScsiId.ScsiTargetNumber, i / kLunsPerTarget) << i;
        EXPECT_EQ(e.ScsiId.ScsiOSLun, i % kLunsPerTarget) << i;
        EXPECT_EQ(std::string(e.ScsiId.OSDeviceName), expectedName(g, i)) << i;
    }

    void expectBothMappingsNamed(const Generation &g) {
        Room<HBA_FCPTARGETMAPPING, HBA_FCPSCSIENTRY> v1(kLuns);
        ASSERT_EQ(api_.GetFcpTargetMappingHandler(handle_, v1.table()), HBA_STATUS_OK);
        ASSERT_EQ(v1.table()->NumberOfEntries, kLuns);
        for (std::size_t i = 0; i < kLuns; ++i)
            expectNamed(g, v1[i], i);

        HBA_PORTATTRIBUTES port{};
        ASSERT_EQ(api_.GetAdapterPortAttributesHandler(handle_, 0, &port), HBA_STATUS_OK);
        Room<HBA_FCPTARGETMAPPINGV2, HBA_FCPSCSIENTRYV2> v2(kLuns);
        ASSERT_EQ(api_.GetFcpTargetMappingV2Handler(handle_, port.PortWWN, v2.table()), HBA_STATUS_OK);
        ASSERT_EQ(v2.table()->NumberOfEntries, kLuns);
        for (std::size_t i = 0; i < kLuns; ++i)
            expectNamed(g, v2[i], i);
    }

    std::unique_ptr<FileTree> tree_ = memoryFileTree();
    HBA_ENTRYPOINTSV2 api_{};
    HBA_HANDLE handle_ = 0;
};

// One test, one tree for every generation: the tree is what takes the time.
TEST_F(ManyLuns, EveryEntryOfBothMappingsIsNamedByEachGeneration) {
    HBA_RegisterLibraryV2(&api_);
    loadWorld(mappingWorld(kLuns, kGenerations[0].driverVersion));
    char message[512] = {};
    int laidOut = pqdsim_lay_out_tree(tree_->root().c_str(), message, sizeof message);
    ASSERT_GE(laidOut, 0) << message; // the names read here need no device nodes
    for (const Generation &g : kGenerations) {
        SCOPED_TRACE(std::string("driver ") + g.driverVersion);
        start(g);
        expectBothMappingsNamed(g);
        stop();
    }
}

} // namespace

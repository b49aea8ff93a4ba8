// As many adapters as the tables hold, two ports each: loaded, listed,
// opened (the last one too, whose handles carry adapter byte 0) and freed
// through the entry-point table as the common library drives it, and listed
// by krvadm. Under the sanitizers this is also the check that nothing of it
// reads or writes past the tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvan/frame.h"
#include "support/process.h"
#include "support/scale_worlds.h"
#include "support/scratch.h"
#include "support/sim_fixture.h"

namespace {

using korvan::test::manyAdaptersWorld;
using korvan::test::Outcome;
using korvan::test::runCommand;
using korvan::test::ScratchDir;
using korvan::test::shellQuoted;
using korvan::test::SimTest;
using korvan::test::writeText;

constexpr uint32_t kAdapters = KORVAN_MAX_ADAPTERS;
constexpr uint32_t kPorts = 2;

class FullAdapterTable : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        HBA_RegisterLibraryV2(&api_);
        loadWorld(manyAdaptersWorld(kAdapters, kPorts));
        ASSERT_EQ(api_.LoadLibraryHandler(), HBA_STATUS_OK);
    }
    void TearDown() override {
        api_.FreeLibraryHandler();
        SimTest::TearDown();
    }
    std::string name(uint32_t adapter) {
        char text[256] = {};
        EXPECT_EQ(api_.GetAdapterNameHandler(adapter, text), HBA_STATUS_OK) << adapter;
        return text;
    }
    HBA_ENTRYPOINTSV2 api_{};
};

TEST_F(FullAdapterTable, EveryAdapterAndPortIsListedThroughItsOwnHandle) {
    ASSERT_EQ(api_.GetNumberOfAdaptersHandler(), kAdapters);
    std::vector<HBA_HANDLE> handles;
    for (uint32_t a = 0; a < kAdapters; ++a) {
        std::string adapterName = name(a);
        ASSERT_EQ(adapterName, "Korvan-KVS-" + std::to_string(a + 1));
        HBA_HANDLE handle = api_.OpenAdapterHandler(adapterName.data());
        ASSERT_NE(handle, 0u) << adapterName;
        handles.push_back(handle);
        HBA_ADAPTERATTRIBUTES attributes{};
        ASSERT_EQ(api_.GetAdapterAttributesHandler(handle, &attributes), HBA_STATUS_OK) << adapterName;
        EXPECT_EQ(attributes.NumberOfPorts, kPorts);
        EXPECT_EQ(attributes.NodeWWN.wwn[7], a & 0xFF);
        for (uint32_t p = 0; p < kPorts; ++p) {
            HBA_PORTATTRIBUTES port{};
            ASSERT_EQ(api_.GetAdapterPortAttributesHandler(handle, p, &port), HBA_STATUS_OK) << adapterName;
            EXPECT_EQ(port.PortFcId, 0x010000 + a * kPorts + p);
        }
    }
    // Every handle stays valid while the others are open, and names its own adapter.
    for (uint32_t a = 0; a < kAdapters; ++a) {
        HBA_ADAPTERATTRIBUTES attributes{};
        ASSERT_EQ(api_.GetAdapterAttributesHandler(handles[a], &attributes), HBA_STATUS_OK) << a;
        EXPECT_EQ(attributes.NodeWWN.wwn[7], a & 0xFF) << a;
    }
    EXPECT_EQ(handles.back() & 0xFF00, 0u) << "adapter 255's handles carry adapter byte 0";
    for (HBA_HANDLE handle : handles)
        api_.CloseAdapterHandler(handle);
    HBA_ADAPTERATTRIBUTES closed{};
    EXPECT_EQ(api_.GetAdapterAttributesHandler(handles.back(), &closed), HBA_STATUS_ERROR_ILLEGAL_INDEX);
}

TEST_F(FullAdapterTable, FreedAndLoadedAgainTheyAreAllThere) {
    api_.FreeLibraryHandler();
    ASSERT_EQ(api_.LoadLibraryHandler(), HBA_STATUS_OK);
    ASSERT_EQ(api_.GetNumberOfAdaptersHandler(), kAdapters);
    std::string last = name(kAdapters - 1);
    HBA_HANDLE handle = api_.OpenAdapterHandler(last.data());
    ASSERT_NE(handle, 0u);
    HBA_PORTATTRIBUTES port{};
    EXPECT_EQ(api_.GetAdapterPortAttributesHandler(handle, kPorts - 1, &port), HBA_STATUS_OK);
    api_.CloseAdapterHandler(handle);
}

// krvadm, from a world file: the whole list, and the ports of the last adapter.
TEST(FullAdapterTableTool, KrvadmListsThemAllAndOpensTheLast) {
    ScratchDir dir;
    writeText(dir / "world.json", manyAdaptersWorld(kAdapters, kPorts));
    std::string env = "PQD_SIM_WORLD=" + shellQuoted((dir / "world.json").string());
    Outcome list = runCommand(shellQuoted(KRVADM_PATH) + " --json list", env);
    ASSERT_EQ(list.exitCode, 0) << list.err;
    auto adapters = nlohmann::json::parse(list.out);
    ASSERT_EQ(adapters.size(), kAdapters);
    EXPECT_EQ(adapters.back()["name"], "Korvan-KVS-256");
    EXPECT_EQ(adapters.back()["ports"], kPorts);
    Outcome ports = runCommand(shellQuoted(KRVADM_PATH) + " --json ports Korvan-KVS-256", env);
    ASSERT_EQ(ports.exitCode, 0) << ports.err;
    EXPECT_EQ(nlohmann::json::parse(ports.out).size(), kPorts);
}

} // namespace

// krvadm firmware and config-region on the built-in simulated adapters, with
// image files made by the image builder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "image_builder.h"
#include "support/krvadm.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
namespace imagebuild = korvan::imagebuild;
using korvan::test::Outcome;
using korvan::test::krvadm;
using korvan::test::runCommand;
using korvan::test::shellQuoted;

constexpr uint32_t kNewFirmware = 0x02412211u; // functional firmware id 0x41, version 2.20a1

class KrvadmUpdate : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("krvadm_update_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string file(const std::string &name, const imagebuild::Bytes &bytes) {
        fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return shellQuoted(path.string());
    }
    static imagebuild::Bytes newFirmware(uint32_t programId = kNewFirmware) {
        imagebuild::RelativeImage image;
        image.programId = programId;
        image.secondWord = 1;
        image.description = "T2D2.20A1";
        image.length = 20000;
        return imagebuild::buildRelative(image);
    }

    fs::path dir_;
};

TEST_F(KrvadmUpdate, RelativeImageIsListedAndRunsAfterTheRestart) {
    Outcome run = krvadm("firmware 0 --yes " + file("fw.bin", newFirmware()) + " --json");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto shown = nlohmann::json::parse(run.out);
    EXPECT_EQ(shown["update"]["image"], "relative");
    auto &list = shown["flash_load_list"];
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[3]["program_id"], kNewFirmware);
    EXPECT_EQ(list[3]["description"], "T2D2.20A1");
    EXPECT_EQ(shown["running_firmware"]["program_id"], kNewFirmware);
    EXPECT_EQ(shown["running_firmware"]["version"], "2.20a1");

    // Not a terminal: the steps and the progress as plain lines.
    for (const char *line : {"krvadm: Opening File\n", "krvadm: Loading Image\n", "krvadm: Loading Image: 0%\n",
                             "krvadm: Loading Image: 50%\n", "krvadm: Loading Image: 100%\n"})
        EXPECT_NE(run.err.find(line), std::string::npos) << line << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos);
}

TEST_F(KrvadmUpdate, AbsoluteImageReplacesTheImages) {
    imagebuild::AbsoluteImage image;
    image.base = 0x20000;
    image.checksumKind = 2; // the kind of a name ending in .aif
    imagebuild::RelativeImage embedded;
    embedded.programId = 0x02412330u;
    embedded.description = "T2D2.30";
    image.embedded = {embedded};
    Outcome run = krvadm("firmware 0 --yes " + file("fw.aif", imagebuild::buildAbsolute(image)) + " --json");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto shown = nlohmann::json::parse(run.out);
    EXPECT_EQ(shown["update"]["image"], "absolute");
    ASSERT_EQ(shown["flash_load_list"].size(), 1u);
    EXPECT_EQ(shown["running_firmware"]["version"], "2.30");
    EXPECT_NE(run.err.find("krvadm: Erasing Flash ROM Sectors: 100%\n"), std::string::npos) << run.err;
}

TEST_F(KrvadmUpdate, OnATerminalTheProgressIsABarRedrawnInPlace) {
    std::string command = shellQuoted(KRVADM_PATH) + " firmware 0 --yes " + file("fw.bin", newFirmware()) + " >/dev/null";
    Outcome run = runCommand("script -qec " + shellQuoted(command) + " /dev/null");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\r\033[KLoading Image"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[##############################] 100%"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("krvadm: Loading Image"), std::string::npos);
}

TEST_F(KrvadmUpdate, RefusedImageSaysWhyAndFails) {
    Outcome run = krvadm("firmware 0 --yes " + file("odd.bin", newFirmware(0x02990100u)));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("0xfff70001: the image does not suit this adapter's family or program id"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    run = krvadm("firmware 0 --yes " + shellQuoted((dir_ / "absent.bin").string()));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot open " + (dir_ / "absent.bin").string() + ": No such file or directory"),
              std::string::npos)
        << run.err;
}

TEST_F(KrvadmUpdate, ConfigRegionIsWrittenAndShown) {
    imagebuild::Bytes bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Outcome run = krvadm("config-region 1 16 --yes " + file("region.bin", bytes) + " --json");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto shown = nlohmann::json::parse(run.out);
    EXPECT_EQ(shown["region"], 16);
    EXPECT_EQ(shown["contents"], "0102030405060708");
}

TEST_F(KrvadmUpdate, ConfigRegionRefusalsSayWhy) {
    std::string region = file("region.bin", imagebuild::Bytes(4, 0));
    Outcome run = krvadm("config-region 0 12 --yes " + region);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("unknown configuration region, region 0x0c"), std::string::npos) << run.err;
    run = krvadm("config-region 0 4 --yes " + region);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("too short for the image or region"), std::string::npos) << run.err;
    run = krvadm("config-region 0 four --yes " + region);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("REGION: expected a number from 0 to 65535, not \"four\""), std::string::npos) << run.err;
}

} // namespace

// Configuration regions loaded from raw region files on the simulated
// adapter: exactly the region's size taken from the file, written inside
// the board environment bracket; unknown regions, short files and failed
// updates.
#include "firmware/download_fixture.h"

#include <sys/stat.h>

#include "support/fifo_guard.h"

namespace korvan::test {
namespace {

// Drives LoadConfigImage with files from the scratch folder and judges it from two sides: the
// returned code, and what the simulated adapter saw. Successful loads are confirmed by reading the
// region back and by the order and contents of the recorded calls. Refusals must leave the journal
// empty, which works as a check because startBoard clears it after bringing the adapter up. The
// counting bytes differ from one another at the sizes used here, so a shifted or overlong copy
// shows up in the comparison.
Bytes counting(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(0xA0 + i);
    return bytes;
}

struct RegionCase {
    uint32_t region;
    std::size_t size;
};

class ConfigRegion : public DownloadTest, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(ConfigRegion, TakesExactlyTheRegionsBytesFromALongerFile) {
    startBoard({});
    const RegionCase &c = GetParam();
    // Twelve extra bytes make the file longer than the region, so taking the size from the file
    // instead of the region would fail below.
    Bytes file = counting(c.size + 12);
    ASSERT_EQ(LoadConfigImage(0, writeFile("region.bin", file).c_str(), c.region), 0u);

    Bytes region(c.size);
    ASSERT_EQ(pqdsim_config_region(0, c.region, region.data(), region.size()), static_cast<long>(c.size));
    EXPECT_EQ(region, Bytes(file.begin(), file.begin() + c.size));
    // The single mailbox command has to fall between the two environment calls; the filter keeps
    // just these operations, in the order they were made.
    EXPECT_EQ(callSequence({"SetBrdEnv", "IssueMbox"}),
              (std::vector<std::string>{"SetBrdEnv 2", "IssueMbox 32", "SetBrdEnv 1"}));
    auto sent = sentWithCode(KORVAN_MBX_UPDATE_CONFIG);
    ASSERT_EQ(sent.size(), 1u);
    // Size in the upper half, region in the lower: region 4 with 60 bytes gives 0x003C0004.
    EXPECT_EQ(sent[0].word(2), c.size << 16 | c.region);
    EXPECT_EQ(sent[0].word(4), c.size);
}

INSTANTIATE_TEST_SUITE_P(Regions, ConfigRegion,
                         ::testing::Values(RegionCase{0, 60}, RegionCase{4, 60}, RegionCase{5, 68}, RegionCase{7, 68},
                                           RegionCase{15, 12}, RegionCase{16, 8}),
                         [](const auto &info) { return "Region" + std::to_string(info.param.region); });

class ConfigRegionRefusal : public DownloadTest, public ::testing::WithParamInterface<std::pair<uint32_t, uint32_t>> {};

TEST_P(ConfigRegionRefusal, UnknownRegionIsRefusedWithoutOpeningTheFile) {
    startBoard({});
    auto [region, expected] = GetParam();
    // The file does not exist, so an open attempt would give KORVAN_ERR_OPEN_FILE. Getting the
    // region's own code shows that the region is judged first.
    EXPECT_EQ(LoadConfigImage(0, (scratch_ / "absent.bin").c_str(), region), expected);
    EXPECT_EQ(pqdsim_journal_size(), 0u);
}

// The low 16 bits of the region are put under 0xFFF30000. Region 17 gives 0xFFF30011, and 0x12345
// keeps only 0x2345, so a large number cannot spill into the upper half.
INSTANTIATE_TEST_SUITE_P(Regions, ConfigRegionRefusal,
                         ::testing::Values(std::pair{8u, 0xFFF30008u}, std::pair{12u, 0xFFF3000Cu},
                                           std::pair{14u, 0xFFF3000Eu}, std::pair{17u, 0xFFF30011u},
                                           // the code keeps its kind whatever the number
                                           std::pair{0x40000u, 0xFFF30000u}, std::pair{0x12345u, 0xFFF32345u}));

TEST_F(DownloadTest, ConfigRegionFromAShortFileIsRefusedBeforeTheBoardIsTouched) {
    startBoard({});
    // Region 4 takes 60 bytes, so 59 is the longest file that is still too short.
    EXPECT_EQ(LoadConfigImage(0, writeFile("short.bin", counting(59)).c_str(), 4), KORVAN_ERR_IMAGE_SHORTER);
    EXPECT_EQ(LoadConfigImage(0, (scratch_ / "absent.bin").c_str(), 4), KORVAN_ERR_OPEN_FILE);
    EXPECT_EQ(LoadConfigImage(0, nullptr, 4), KORVAN_ERR_OPEN_FILE);
    // A directory gets the read error, not the open error that a missing file or a null name
    // gives.
    EXPECT_EQ(LoadConfigImage(0, scratch_.c_str(), 4), KORVAN_ERR_IMAGE_READ); // a directory
    EXPECT_EQ(pqdsim_journal_size(), 0u);
}

// Only a regular file gives a region: nothing planted at the name blocks
// the load or feeds it.
TEST_F(DownloadTest, ConfigRegionFromASpecialFileIsRefusedUnread) {
    startBoard({});
    std::filesystem::path fifo = scratch_ / "fifo.bin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FifoGuard guard({fifo});
    // A blocking open of a FIFO waits for a writer, and the two devices would supply 60 bytes
    // without complaint, so a length check alone would not refuse them.
    for (const std::filesystem::path &file : {fifo, std::filesystem::path("/dev/zero"), std::filesystem::path("/dev/urandom")})
        EXPECT_EQ(LoadConfigImage(0, file.c_str(), 4), KORVAN_ERR_OPEN_FILE) << file;
    EXPECT_EQ(pqdsim_journal_size(), 0u);
}

TEST_F(DownloadTest, ConfigRegionFromAHugeSparseFileTakesOnlyItsFirstBytes) {
    startBoard({});
    Bytes start = counting(60);
    std::string path = writeFile("huge.bin", start);
    // The file grows to 3 GiB, a size beyond a signed 32-bit integer, while its first 60 bytes
    // stay as written.
    std::filesystem::resize_file(path, 0xC0000000u);
    ASSERT_EQ(LoadConfigImage(0, path.c_str(), 4), 0u);
    Bytes region(60);
    ASSERT_EQ(pqdsim_config_region(0, 4, region.data(), region.size()), 60);
    EXPECT_EQ(region, start);
}

TEST_F(DownloadTest, ConfigRegionUpdateFailureStillSetsTheEnvironmentBack) {
    startBoard({});
    pqdsim_fail_mailbox(0, KORVAN_MBX_UPDATE_CONFIG, 1, 0x0004, 0);
    // Region 16 takes exactly these 8 bytes, so the file passes and the failure comes from the
    // mailbox command set to fail above.
    EXPECT_EQ(LoadConfigImage(0, writeFile("region.bin", counting(8)).c_str(), 16), KORVAN_ERR_MAILBOX);
    EXPECT_EQ(gErrorData[0], KORVAN_MBX_UPDATE_CONFIG);
    EXPECT_EQ(gErrorData[1], 0x0004);
    // The closing call must follow a failed update too, or the adapter would be left in the
    // environment set for the write.
    EXPECT_EQ(callSequence({"SetBrdEnv"}), (std::vector<std::string>{"SetBrdEnv 2", "SetBrdEnv 1"}));
}

} // namespace
} // namespace korvan::test

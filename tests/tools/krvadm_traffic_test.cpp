// The load a world file gives a port: the counters follow it with the time
// that passes while the port is online, as krvadm stats and metrics read
// them, and stand still while its link is down.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/krvadm.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

using korvan::test::krvadm;
using korvan::test::Outcome;
using korvan::test::ScratchDir;
using korvan::test::shellQuoted;
using korvan::test::writeText;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int64_t kTxFramesPerSecond = 2000;
constexpr int64_t kTxBytesPerSecond = 4000000;
constexpr int64_t kCrcErrorsPerHour = 72000; // 20 a second

class KrvadmTraffic : public ::testing::Test {
  protected:
    void SetUp() override {
        writeText(dir_ / "world.json",
                  R"({"adapters": [{"model": "KV8200", "node_wwn": "20:00:00:e0:8b:00:00:01", "driver_version": "8.1.2",
            "pci_id": "0xF7001AC7", "ports": [{"port_wwn": "10:00:00:e0:8b:00:00:01", "load": {"tx_frames": )" +
                      std::to_string(kTxFramesPerSecond) + R"(, "tx_bytes": )" + std::to_string(kTxBytesPerSecond) +
                      R"(, "rx_frames": 10, "rx_bytes": 20000, "errors_per_hour": {"invalid_crc_count": )" +
                      std::to_string(kCrcErrorsPerHour) + "}}}]}]}");
        fs::create_directory(dir_ / "state");
        env_ = "PQD_SIM_WORLD=" + shellQuoted((dir_ / "world.json").string()) +
               " PQD_SIM_STATE=" + shellQuoted((dir_ / "state").string());
    }
    // The port's counters as krvadm stats reads them.
    nlohmann::json counters() {
        Outcome run = krvadm("stats 0 --json", env_);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return nlohmann::json::parse(run.out)[0];
    }
    ScratchDir dir_;
    std::string env_;
};

int64_t milliseconds(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// What a rate per second gives over `ms` milliseconds, give or take one.
void expectRate(int64_t grew, int64_t perSecond, int64_t leastMs, int64_t mostMs, const char *what) {
    EXPECT_GE(grew, perSecond * leastMs / 1000 - 1) << what;
    EXPECT_LE(grew, perSecond * mostMs / 1000 + 1) << what;
}

TEST_F(KrvadmTraffic, CountersFollowTheLoadWhileThePortIsOnline) {
    auto t0 = Clock::now();
    auto first = counters();
    auto t1 = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto t2 = Clock::now();
    auto second = counters();
    auto t3 = Clock::now();
    const int64_t least = milliseconds(t2 - t1), most = milliseconds(t3 - t0);
    int64_t frames = second["tx_frames"].get<int64_t>() - first["tx_frames"].get<int64_t>();
    expectRate(frames, kTxFramesPerSecond, least, most, "frames sent");
    int64_t words = second["tx_words"].get<int64_t>() - first["tx_words"].get<int64_t>();
    EXPECT_GE(words, kTxBytesPerSecond / 4 * least / 1000 + frames * 9 - 1) << "payload and frame overhead";
    expectRate(second["invalid_crc_count"].get<int64_t>() - first["invalid_crc_count"].get<int64_t>(),
               kCrcErrorsPerHour / 3600, least, most, "invalid CRCs");
}

TEST_F(KrvadmTraffic, CountersStandStillWhileTheLinkIsDownAndMoveAgainWhenItComesBack) {
    ASSERT_EQ(krvadm("sim link 0 0 down", env_).exitCode, 0);
    auto down = counters();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto later = counters();
    EXPECT_EQ(later["tx_frames"], down["tx_frames"]);
    EXPECT_EQ(later["invalid_crc_count"], down["invalid_crc_count"]);
    ASSERT_EQ(krvadm("sim link 0 0 up", env_).exitCode, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GT(counters()["tx_frames"].get<int64_t>(), later["tx_frames"].get<int64_t>());
}

TEST(KrvadmTrafficWorld, ANegativeLoadIsRefused) {
    ScratchDir dir;
    writeText(dir / "world.json", R"({"adapters": [{"model": "KV", "node_wwn": "20:00:00:e0:8b:00:00:01",
        "driver_version": "8.1.2", "pci_id": "0xF7001AC7", "ports": [{"port_wwn": "10:00:00:e0:8b:00:00:01",
        "load": {"tx_frames": -5}}]}]})");
    Outcome run = krvadm("list", "PQD_SIM_STATE= PQD_SIM_WORLD=" + shellQuoted((dir / "world.json").string()));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("tx_frames"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("below 0"), std::string::npos) << run.err;
}

} // namespace

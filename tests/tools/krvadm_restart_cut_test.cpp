// An adapter whose firmware restart was cut short (the power came back
// while no tool was left to read its status register, as when krvadm is
// killed in a restart): its firmware comes up by itself with time, as
// hardware does, and a new process's krvadm flash and krvadm restart go
// through without anything reading the status register first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "pqdsim/control.h"
#include "support/krvadm.h"
#include "support/scratch.h"

namespace {

using korvan::test::krvadm;
using korvan::test::Outcome;
using korvan::test::ScratchDir;

// Longer than any restart of the built-in world takes.
constexpr uint32_t kRestartTime = 60000;

// This process shares the adapter state of the tool's runs, to cut the
// power and let the time pass; its own state comes back at the end.
class KrvadmAfterCutRestart : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char *world = std::getenv("PQD_SIM_WORLD"))
            world_ = world;
        if (const char *state = std::getenv("PQD_SIM_STATE"))
            state_ = state;
        setenv("PQD_SIM_STATE", (dir_ / "sim").c_str(), 1);
        unsetenv("PQD_SIM_WORLD");
        pqdsim_reset();
    }
    void TearDown() override {
        state_ ? setenv("PQD_SIM_STATE", state_->c_str(), 1) : unsetenv("PQD_SIM_STATE");
        if (world_)
            setenv("PQD_SIM_WORLD", world_->c_str(), 1);
        pqdsim_reset();
    }
    ScratchDir dir_;
    std::optional<std::string> state_, world_;
};

TEST_F(KrvadmAfterCutRestart, FlashAndRestartGoThroughOnceTheFirmwareIsUp) {
    ASSERT_EQ(pqdsim_cut_power(0, PQDSIM_POWER_CUT_MAILBOX, 1), 0);
    EXPECT_NE(krvadm("flash 0").exitCode, 0) << "the cut falls on its first command";
    pqdsim_board board{};
    ASSERT_EQ(pqdsim_board_state(0, &board), 0);
    ASSERT_EQ(board.running, 0u) << "the restart is left under way, its status unread";

    ASSERT_EQ(pqdsim_pass_time(0, kRestartTime), 0);
    ASSERT_EQ(pqdsim_board_state(0, &board), 0);
    EXPECT_EQ(board.running, 1u);
    Outcome flash = krvadm("flash 0");
    EXPECT_EQ(flash.exitCode, 0) << flash.err;
    Outcome restart = krvadm("restart 0 --yes");
    EXPECT_EQ(restart.exitCode, 0) << restart.err;
}

} // namespace

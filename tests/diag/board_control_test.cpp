// Board control: the two bounded waits of the adapter state, the self-test
// codes, polled mode, the firmware restart and the automatic restart.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "diag/diag_fixture.h"

namespace {

using korvan::test::callSequence;
using korvan::test::DiagTest;
using korvan::test::journalOf;

// Registers and flags are compared with plain numbers below, but the two status bits come from the
// library's constants, so the scripted reads stay in step with the code that polls for them.
constexpr uint32_t kReady = KORVAN_STATUS_READY_BIT;
constexpr uint32_t kRunning = KORVAN_STATUS_RUNNING_BIT;

// Status register reads: `before` reads without the bit, then the bit.
std::vector<uint32_t> bitAfter(std::size_t before, uint32_t bit) {
    // bitAfter(499, kReady) gives 500 reads: 499 zeros, then the bit on read 500.
    std::vector<uint32_t> reads(before, 0);
    reads.push_back(bit);
    return reads;
}

// `a` is taken by value, so the caller's vector stays unchanged. The order matters: the reads in
// `a` are used up by the wait for readiness before those in `b` reach the wait for running.
std::vector<uint32_t> concat(std::vector<uint32_t> a, const std::vector<uint32_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// `readsMade` counts the status reads of both waits together, not of each wait.
struct StateCase {
    const char *name;
    std::vector<uint32_t> reads;
    uint64_t state;
    std::size_t readsMade;
};

// The TEST_F cases share this fixture but have no parameter, so they must not call GetParam().
class AdapterState : public DiagTest, public ::testing::WithParamInterface<StateCase> {};

// The journal shows that each status read goes to register offset 8. The single ReadMem is the
// self-test check, which is made even when a wait ran out.
TEST_P(AdapterState, WaitsBoundedAndChecksTheSelfTest) {
    startOne();
    const auto &reads = GetParam().reads;
    ASSERT_EQ(pqdsim_script_status_reads(0, reads.data(), reads.size()), 0);
    EXPECT_EQ(GetAdapterState(0), GetParam().state);
    EXPECT_EQ(journalOf("ReadCtlReg").size(), GetParam().readsMade);
    for (const auto &r : journalOf("ReadCtlReg"))
        EXPECT_EQ(r.args.at(0), 8u);
    EXPECT_EQ(journalOf("ReadMem").size(), 1u);
}

// Each wait makes at most 500 reads, and a bit first seen on the 500th comes too late. Ready on
// read 499 still counts and leaves one read for running, 500 in all. Ready on read 1 followed by a
// full second wait makes 1 + 500 = 501. In ReadyNever the running bit alone does not end the first
// wait.
INSTANTIATE_TEST_SUITE_P(
    Waits, AdapterState,
    ::testing::Values(StateCase{"BothOnFirstRead", {kReady, kRunning}, KORVAN_STATE_RUNNING, 2},
                      StateCase{"ReadyNever", std::vector<uint32_t>(500, kRunning), KORVAN_STATE_NOT_READY, 500},
                      StateCase{"ReadyOnLastRead", bitAfter(499, kReady), KORVAN_STATE_NOT_READY, 500},
                      StateCase{"ReadyOnNextToLastRead", concat(bitAfter(498, kReady), {kRunning}),
                                KORVAN_STATE_RUNNING, 500},
                      StateCase{"RunningNever", concat({kReady}, std::vector<uint32_t>(500, kReady)),
                                KORVAN_STATE_STALLED, 501},
                      StateCase{"RunningOnLastRead", concat({kReady}, bitAfter(499, kRunning)),
                                KORVAN_STATE_STALLED, 501}),
    [](const auto &info) { return std::string(info.param.name); });

// Read 1 fails in the wait for readiness. For the other case read 1 shows ready, read 2 is zero,
// and read 3 fails inside the wait for running. Neither case reaches the self-test memory, and the
// reset gives the next round a fresh simulator.
TEST_F(AdapterState, FailedReadInEitherWaitIsTheRegisterReadFailure) {
    for (uint32_t failingRead : {1u, 3u}) {
        startOne();
        const std::array<uint32_t, 2> reads{kReady, 0};
        pqdsim_script_status_reads(0, reads.data(), reads.size());
        pqdsim_fail_call("ReadCtlReg", failingRead, 1);
        EXPECT_EQ(GetAdapterState(0), KORVAN_ERR_READ_REGISTER) << "read " << failingRead;
        EXPECT_TRUE(journalOf("ReadMem").empty());
        pqdsim_reset();
    }
}

// The first check has both bits shown, the second has 500 reads without any bit, which would
// otherwise give the not-ready state. Both return the self-test code.
TEST_F(AdapterState, SelfTestFailureOutranksTheState) {
    startOne();
    const uint8_t failed[8] = {1, 0, 0, 5};
    pqdsim_set_self_test(0, failed);
    EXPECT_EQ(GetAdapterState(0), 0xFFF40005u); // both bits shown
    std::vector<uint32_t> never(500, 0);
    pqdsim_script_status_reads(0, never.data(), never.size());
    EXPECT_EQ(GetAdapterState(0), 0xFFF40005u);
}

// The modelled restart: readiness shows after the reads the world names.
TEST_F(AdapterState, FollowsTheRestartOfTheFirmware) {
    // The two counts add up because the waits run one after the other: 3 reads until ready and 5
    // more until running make the 8 expected below. The journal is cleared after the restart so
    // that it holds the reads of GetAdapterState alone.
    startOne(R"("firmware": {"jedec_id": 38, "ready_reads": 3, "running_reads": 5})");
    ASSERT_EQ(InitializeLantern(0), 0u);
    pqdsim_board board{};
    pqdsim_board_state(0, &board);
    EXPECT_EQ(board.running, 0u);
    pqdsim_journal_clear();
    EXPECT_EQ(GetAdapterState(0), KORVAN_STATE_RUNNING);
    EXPECT_EQ(journalOf("ReadCtlReg").size(), 8u);
    pqdsim_board_state(0, &board);
    EXPECT_EQ(board.running, 1u);

    // A ready count of 0 does not mean ready at once: after this restart the wait runs out.
    pqdsim_set_readiness(0, 0, 1);
    InitializeLantern(0);
    EXPECT_EQ(GetAdapterState(0), KORVAN_STATE_NOT_READY);
}

// A restart ends by itself once its time has passed, read or not, except
// for a readiness bit that never shows.
TEST_F(AdapterState, RestartEndsWithTimeUnlessABitNeverShows) {
    struct Readiness {
        uint32_t readyReads, runningReads, running;
    };
    for (Readiness r : {Readiness{3, 5, 1}, Readiness{0, 1, 0}, Readiness{3, 0, 0}}) {
        startOne(R"("firmware": {"jedec_id": 38, "restart_ms": 60000})");
        pqdsim_set_readiness(0, r.readyReads, r.runningReads);
        ASSERT_EQ(InitializeLantern(0), 0u);
        pqdsim_board board{};
        pqdsim_board_state(0, &board);
        EXPECT_EQ(board.running, 0u) << r.readyReads << " " << r.runningReads;
        ASSERT_EQ(pqdsim_pass_time(0, 60000), 0);
        pqdsim_board_state(0, &board);
        EXPECT_EQ(board.running, r.running) << r.readyReads << " " << r.runningReads;
        EXPECT_TRUE(journalOf("ReadCtlReg").empty());
        pqdsim_reset();
    }
}

struct PostCase {
    std::array<uint8_t, 8> bytes;
    uint64_t result;
};

// Shares its name with the TEST_F cases below, which run without a parameter.
class SelfTest : public DiagTest, public ::testing::WithParamInterface<PostCase> {};

// The whole status comes from one read of 8 bytes at 0xA4.
TEST_P(SelfTest, GivesTheCodeOfTheStatusBytes) {
    startOne();
    pqdsim_set_self_test(0, GetParam().bytes.data());
    EXPECT_EQ(CheckPostStatus(0), GetParam().result);
    auto reads = journalOf("ReadMem");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].args, (std::vector<uint64_t>{0xA4, 8}));
}

// A zero first byte means no failure, whatever the others hold; any other value, 0x80 included,
// marks one. The fourth byte then becomes the low byte of the code, as 0x05 gives 0xFFF40005. The
// exception is 0x32, where the third byte chooses: 2 gives 0xFFF40008 and 0 gives 0xFFF40007.
INSTANTIATE_TEST_SUITE_P(Codes, SelfTest,
                         ::testing::Values(PostCase{{1, 0, 2, 0x32}, 0xFFF40008}, PostCase{{1, 0, 0, 0x32}, 0xFFF40007},
                                           PostCase{{1, 0, 0, 0x05}, 0xFFF40005}, PostCase{{0, 9, 2, 0x32}, 0},
                                           PostCase{{0x80, 0, 2, 0x05}, 0xFFF40005},
                                           PostCase{{1, 0, 0, 0xFF}, 0xFFF400FF}));

TEST_F(SelfTest, UnreadableStatusIsTheMemoryReadFailure) {
    startOne();
    pqdsim_fail_call("ReadMem", 1, 1);
    EXPECT_EQ(CheckPostStatus(0), KORVAN_ERR_READ_MEMORY);
}

TEST_F(SelfTest, RestartLeavesTheWorldsSelfTestResult) {
    // The decimal 50 is 0x32, so these bytes stand for the code 0xFFF40008. Clearing the memory
    // first shows that the restart puts the result back, rather than the old bytes having stayed
    // there.
    startOne(R"("firmware": {"jedec_id": 38, "self_test": [1, 0, 2, 50]})");
    std::array<uint8_t, 8> cleared{};
    pqdsim_write_memory(0, 0xA4, cleared.data(), cleared.size());
    EXPECT_EQ(CheckPostStatus(0), 0u);
    InitializeLantern(0);
    EXPECT_EQ(CheckPostStatus(0), 0xFFF40008u);
}

class PolledMode : public DiagTest, public ::testing::WithParamInterface<uint32_t> {};

// The first argument of each write is the register offset, the second the value: 0 to 12, all ones
// to 0, and 0xFFFF to 20. Environment 2 must surround all three, and 1 must be set again after
// them.
TEST_F(PolledMode, WritesTheThreeRegistersInsideTheBoardEnvironment) {
    startOne();
    EXPECT_EQ(SetPolledMode(0), 0u);
    EXPECT_EQ(callSequence({"SetBrdEnv", "WriteCtlReg"}),
              (std::vector<std::string>{"SetBrdEnv 2", "WriteCtlReg 12", "WriteCtlReg 0", "WriteCtlReg 20",
                                        "SetBrdEnv 1"}));
    auto writes = journalOf("WriteCtlReg");
    EXPECT_EQ(writes[0].args.at(1), 0u);
    EXPECT_EQ(writes[1].args.at(1), 0xFFFFFFFFu);
    EXPECT_EQ(writes[2].args.at(1), 0x0000FFFFu);
}

// The parameter is the number of the write that fails. The journal keeps the failed call too, so
// its length equals that number and shows that no later write was tried.
TEST_P(PolledMode, StopsAtTheFailedWriteAndRestoresTheEnvironment) {
    startOne();
    pqdsim_fail_call("WriteCtlReg", GetParam(), 1);
    EXPECT_EQ(SetPolledMode(0), KORVAN_ERR_WRITE_REGISTER);
    EXPECT_EQ(journalOf("WriteCtlReg").size(), GetParam());
    EXPECT_EQ(callSequence({"SetBrdEnv"}).back(), "SetBrdEnv 1");
    pqdsim_board board{};
    pqdsim_board_state(0, &board);
    EXPECT_EQ(board.environment, 1u);
}

INSTANTIATE_TEST_SUITE_P(FailingWrite, PolledMode, ::testing::Values(1u, 2u, 3u));

class Restarts : public DiagTest {};

// The empty filter takes the entire journal, so any extra call would fail the test. The bit is set
// and then cleared in the same register, and no SetBrdEnv 1 follows: the caller is left in
// environment 2.
TEST_F(Restarts, InitializeLanternPulsesTheRestartBitAndLeavesEnvironmentTwo) {
    startOne();
    EXPECT_EQ(InitializeLantern(0), 0u);
    EXPECT_EQ(callSequence({}), (std::vector<std::string>{"SetBrdEnv 2", "WriteCtlReg 12", "WriteCtlReg 12"}));
    auto writes = journalOf("WriteCtlReg");
    EXPECT_EQ(writes[0].args.at(1), 0x08000000u);
    EXPECT_EQ(writes[1].args.at(1), 0u);
    pqdsim_board board{};
    pqdsim_board_state(0, &board);
    EXPECT_EQ(board.restarts, 1u);
    EXPECT_EQ(board.environment, 2u);
}

TEST_F(Restarts, InitializeLanternStopsAtAFailedWrite) {
    startOne();
    pqdsim_fail_call("WriteCtlReg", 1, 1);
    EXPECT_EQ(InitializeLantern(0), KORVAN_ERR_WRITE_REGISTER);
    EXPECT_EQ(journalOf("WriteCtlReg").size(), 1u);
    pqdsim_fail_call("WriteCtlReg", 2, 1);
    EXPECT_EQ(InitializeLantern(0), KORVAN_ERR_WRITE_REGISTER);
}

// The command is placed in memory before the restart, since the firmware picks it up as it starts.
// Both flags set give 3 in the last byte. The second SetBrdEnv 2 belongs to the restart pulse,
// which repeats the sequence of InitializeLantern. Status reads in the journal show that the call
// waited.
TEST_F(Restarts, AutomaticRestartLeavesTheCommandInTheMailboxAndWaits) {
    startOne();
    EXPECT_EQ(AutomaticRestart(0, 1, 1), 0u);
    auto writes = journalOf("WriteMem");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].args, (std::vector<uint64_t>{0, 8}));
    EXPECT_EQ(writes[0].buffers.at(0), (std::vector<uint8_t>{0, 0, 0x1A, 0, 0, 0, 0, 3}));
    auto sequence = callSequence({"SetBrdEnv", "WriteMem", "WriteCtlReg"});
    EXPECT_EQ(sequence, (std::vector<std::string>{"SetBrdEnv 2", "WriteMem 0", "SetBrdEnv 2", "WriteCtlReg 12",
                                                  "WriteCtlReg 12"}));
    EXPECT_FALSE(journalOf("ReadCtlReg").empty());
    pqdsim_board board{};
    pqdsim_board_state(0, &board);
    EXPECT_EQ(board.restartFlags, 3u); // the firmware took the command
    EXPECT_EQ(board.environment, 2u);
    EXPECT_EQ(board.running, 1u);
}

// With no command in memory the restart must not happen, so neither the pulse nor the wait is
// started.
TEST_F(Restarts, AutomaticRestartMemoryFailureTouchesNoRegister) {
    startOne();
    pqdsim_fail_call("WriteMem", 1, 1);
    EXPECT_EQ(AutomaticRestart(0, 0, 1), KORVAN_ERR_WRITE_MEMORY);
    EXPECT_TRUE(journalOf("WriteCtlReg").empty());
    EXPECT_TRUE(journalOf("ReadCtlReg").empty());
}

// Here the command is already written, but a failed pulse ends the call before any status read.
TEST_F(Restarts, AutomaticRestartPassesOnTheRestartFailure) {
    startOne();
    pqdsim_fail_call("WriteCtlReg", 1, 1);
    EXPECT_EQ(AutomaticRestart(0, 0, 0), KORVAN_ERR_WRITE_REGISTER);
    EXPECT_TRUE(journalOf("ReadCtlReg").empty());
}

// With only the last argument set the flags are 2. The environment stays 1, unlike after
// InitializeLantern. GetAdapterState must come between the two ReadConfig calls, because its
// status reads bring the modelled firmware to readiness.
TEST_F(Restarts, RestartCommandRestartsTheFirmwareWithItsFlags) {
    startOne();
    EXPECT_EQ(Restart(0, 0, 1), 0u);
    pqdsim_board board{};
    pqdsim_board_state(0, &board);
    EXPECT_EQ(board.restarts, 1u);
    EXPECT_EQ(board.restartFlags, 2u);
    EXPECT_EQ(board.environment, 1u);
    // Until the firmware shows readiness it takes no command.
    std::array<uint8_t, 88> out{};
    EXPECT_EQ(ReadConfig(0, out.data()), KORVAN_ERR_MAILBOX);
    EXPECT_EQ(GetAdapterState(0), KORVAN_STATE_RUNNING);
    EXPECT_EQ(ReadConfig(0, out.data()), 0u);
}

} // namespace

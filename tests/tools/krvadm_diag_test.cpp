// krvadm diag, dump and restart on the simulated adapters.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/krvadm.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

using korvan::test::Outcome;
using korvan::test::krvadm;
using korvan::test::expectRefused;
using korvan::test::RefusedLine;
using korvan::test::runCommand;
using korvan::test::shellQuoted;

// Runs krvadm as a command against simulated adapters and checks its exit status, standard output
// and standard error. Tests use either the adapters of the environment or a world file they write
// themselves and name in PQD_SIM_WORLD, put before the command as an environment assignment. Where
// a run must succeed, jsonOf expects exit 0 and parses the output; where exit 1 is expected, the
// test parses the output itself, because diag and restart print their JSON on failure too.
// Parameterized suites cover restarts that leave the adapter not running, the health word across
// the commands, and refused command lines.
nlohmann::json jsonOf(const Outcome &run) {
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return nlohmann::json::parse(run.out);
}

TEST(KrvadmDiag, ShowsEachBuiltInAdapter) {
    struct Expected {
        int family;
        int jedec;
        const char *ieee;
        bool dualChannel;
    };
    // Row i is the adapter with index i, so the order matters. The last two rows agree in family
    // and JEDEC id, and the flash address alone tells them apart.
    const Expected expected[] = {{0xF900, 0x26, "00e08b100001", false},
                                 {0xF700, 0x20, "00e08b200002", false},
                                 {0xFA00, 0x12, "00e08b300003", true},
                                 {0xFA00, 0x12, "00e08b300004", true}};
    for (int i = 0; i < 4; ++i) {
        auto diag = jsonOf(krvadm("diag " + std::to_string(i) + " --json"));
        EXPECT_EQ(diag["family"], expected[i].family) << i;
        EXPECT_EQ(diag["jedec_id"], expected[i].jedec) << i;
        EXPECT_EQ(diag["flash_ieee_address"], expected[i].ieee) << i;
        EXPECT_EQ(diag["dual_channel"], expected[i].dualChannel) << i;
        EXPECT_EQ(diag["adapter_state"], "running") << i;
        EXPECT_EQ(diag["self_test"], "passed") << i;
        // Checked for being a number and no more, so the test does not pin the size itself.
        EXPECT_TRUE(diag["max_sram_size"].is_number()) << i;
    }
}

TEST(KrvadmDiag, HumanRecordByName) {
    Outcome run = krvadm("diag Korvan-KV8200-2");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Family:"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("0xf700"), std::string::npos) << run.out;
}

TEST(KrvadmDiag, SelfTestFailureIsShownWithItsCode) {
    // The process id in the name keeps test processes that run at the same time from writing to
    // one another's file.
    auto file = std::filesystem::temp_directory_path() / ("krvadm_diag_" + std::to_string(::getpid()) + ".json");
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before krvadm reads it.
    std::ofstream(file) << R"({"adapters": [{"model": "KV", "node_wwn": "20:00:00:e0:8b:00:00:01",
        "driver_version": "8.0.16", "pci_id": "0xF9001AC7", "firmware": {"jedec_id": 38, "self_test": [1, 0, 0, 5]}}]})";
    Outcome run = krvadm("diag 0 --json", "PQD_SIM_WORLD=" + shellQuoted(file.string()));
    // Removed before the parse below, which throws on malformed output and would leave the file
    // behind.
    std::filesystem::remove(file);
    EXPECT_EQ(run.exitCode, 1) << "an adapter that is not healthy fails diag";
    // Not through jsonOf, which would report the expected exit status 1 as a failure.
    auto diag = nlohmann::json::parse(run.out);
    EXPECT_EQ(diag["self_test"], "failed");
    // The 5 comes from the last number of the self_test list in the world above.
    EXPECT_EQ(diag["self_test_code"], 5);
    EXPECT_EQ(diag["adapter_state"], "failed");
}

TEST(KrvadmDump, ListsWordsFromTheRoundedDownAddress) {
    // 0x78a is no multiple of four, so the dump starts at 0x788. Six words at four to a row give
    // one full row and a second of two words, which begins 16 bytes later at 0x798.
    auto rows = jsonOf(krvadm("dump 0 0x78a 6 --json"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["address"], 0x788);
    // The maximum SRAM size words, then the load-list anchors: the RAM list
    // (first and last entry at 0x1800) and the flash list (first at 0x1000).
    EXPECT_EQ(rows[0]["words"], nlohmann::json({0x3FFFC, 0, 0, 0x1800}));
    EXPECT_EQ(rows[1]["address"], 0x798);
    EXPECT_EQ(rows[1]["words"], nlohmann::json({0x1800, 0x1000}));
}

TEST(KrvadmDump, LongDumpsGoOutInSeveralCommands) {
    auto rows = jsonOf(krvadm("dump 1 0 300 --json"));
    // 300 words at four to a row make 75 rows. The last row begins at word 74 * 4 = 296, which is
    // byte address 296 * 4 = 1184, so a gap or overlap between the commands would show here.
    ASSERT_EQ(rows.size(), 75u);
    EXPECT_EQ(rows[74]["address"], 296 * 4);
}

TEST(KrvadmDump, HumanListingIsHexadecimal) {
    // 1928 is 0x788 in decimal: the address is accepted in either base, while the listing shows it
    // in hexadecimal.
    Outcome run = krvadm("dump 0 1928 2");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("0x00000788  0003fffc_00000000"), std::string::npos) << run.out;
}

TEST(KrvadmRestart, RestartsAndWaitsForTheFirmware) {
    auto restart = jsonOf(krvadm("restart 2 --yes --json"));
    EXPECT_EQ(restart["restarted"], true);
    EXPECT_EQ(restart["adapter_state"], "running");
}

// A restart that leaves the adapter not running fails, says why and what to
// do, and still shows the state it left.
struct LeftNotRunning {
    // Becomes the suffix of the test's name, so it must be unique in the suite and hold no spaces
    // or punctuation.
    const char *name;
    const char *firmware; // the world's firmware settings of the one adapter
    // The wording of the human output. The JSON token is derived from it by turning spaces into
    // underscores, as in "not ready" and "not_ready".
    const char *state;
    std::vector<const char *> words; // standard error says all of them
};

class KrvadmRestartLeaves : public ::testing::TestWithParam<LeftNotRunning> {};

// Runs the same restart twice, once for people and once as JSON, and expects exit 1 and the state
// left behind from both.
TEST_P(KrvadmRestartLeaves, TheAdapterNotRunningAndFails) {
    korvan::test::ScratchDir dir;
    // The firmware settings are placed after "jedec_id": 38 and a comma, so they must be at least
    // one JSON member without a leading comma. The closing text then ends the firmware object, the
    // adapter, the list and the world, in that order.
    korvan::test::writeText(dir / "world.json",
                            std::string(R"({"adapters": [{"model": "KV", "node_wwn": "20:00:00:e0:8b:00:00:01",
        "driver_version": "8.0.16", "pci_id": "0xF9001AC7", "firmware": {"jedec_id": 38, )") +
                                GetParam().firmware + "}}]}");
    // Each run restarts the adapter of the world as it begins: a state of
    // its own, in the process.
    std::string env = "PQD_SIM_STATE= PQD_SIM_WORLD=" + shellQuoted((dir / "world.json").string());
    Outcome human = krvadm("restart 0 --yes", env);
    EXPECT_EQ(human.exitCode, 1) << human.err;
    // The newline in the searched text makes the state the whole rest of its line, so a longer
    // wording that merely begins with it does not pass.
    EXPECT_NE(human.out.find(std::string("Adapter state:  ") + GetParam().state + "\n"), std::string::npos)
        << human.out;
    for (const char *words : GetParam().words)
        EXPECT_NE(human.err.find(words), std::string::npos) << words << "\n" << human.err;
    Outcome json = krvadm("restart 0 --yes --json", env);
    EXPECT_EQ(json.exitCode, 1) << json.err;
    std::string token = GetParam().state;
    std::replace(token.begin(), token.end(), ' ', '_');
    EXPECT_EQ(nlohmann::json::parse(json.out)["adapter_state"], token) << json.out;
}

// The self-test code 5 in the settings appears as 0x05 in the message. The advice differs by case:
// a look at the flash for the first two, another restart and then service for the failed
// self-test.
INSTANTIATE_TEST_SUITE_P(
    States, KrvadmRestartLeaves,
    ::testing::Values(
        LeftNotRunning{"NotReady", R"("ready_reads": 0)", "not ready",
                       {"krvadm: adapter 0 (Korvan-KV-1) is not running after the restart: it never showed that it "
                        "was ready (not ready)",
                        "see what it holds with krvadm flash 0, and update it with krvadm firmware 0 FILE"}},
        LeftNotRunning{"Stalled", R"("running_reads": 0)", "stalled",
                       {"it was ready, but its firmware did not start (stalled)", "krvadm flash 0"}},
        LeftNotRunning{"SelfTestFailed", R"("self_test": [1, 0, 0, 5])", "failed",
                       {"its self-test failed with code 0x05 (failed)", "restart it once more (krvadm restart 0)",
                        "the adapter needs service"}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- health ----

// One adapter of each state beside a healthy one: the health word in diag,
// list and show (human and JSON), and diag's exit status, for the adapter
// named and for every adapter.
struct HealthCase {
    const char *name;
    // Unlike the settings in LeftNotRunning, this text is empty or begins with its own comma,
    // because twoAdapterWorld puts it straight after the jedec_id value.
    const char *firmware; // the world's firmware settings of the second adapter
    // The exact word of the JSON output; "running" is the one value the test treats as healthy.
    const char *health;
    bool restarted = false; // the firmware settings take effect at a restart
    bool journal = false;   // the host's journal holds an unfinished update of the adapter
};

// An unfinished update of the second adapter in the update journal under
// `state` (what KRVADM_STATE_DIR names).
void journalPendingUpdate(const std::filesystem::path &state) {
    // The folder is named by the adapter's node WWN without colons, so 20:00:00:e0:8b:00:00:02
    // becomes 200000e08b000002. It has to agree with the second adapter in twoAdapterWorld and
    // with the node_wwn line of the journal.
    const auto folder = state / "updates" / "200000e08b000002";
    std::filesystem::create_directories(folder);
    // The directories were created with a mode that depends on the umask. Setting each of the
    // three gives the owner full access and others none, whatever the umask is.
    for (const auto &p : {state, state / "updates", folder})
        std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    // The sha256 line carries 64 hexadecimal digits, the length of a SHA-256 digest. The step line
    // says that image 1 of 2 was being loaded, which is what makes the update unfinished.
    korvan::test::writeText(folder / "journal", "krvadm update journal 1\nnode_wwn 200000e08b000002\nserial S2\n"
                                                "started 2027-01-03T10:00:00.000Z\nmethod relative\n"
                                                "step loading image 1 of 2\nsource /tmp/fw.bin\nsha256 " +
                                                    std::string(64, 'a') + "\n");
    std::filesystem::permissions(folder / "journal",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Builds a world whose first adapter has no extra firmware settings and stays healthy, and whose
// second gets the given ones. Their order gives them index 0 and 1.
std::string twoAdapterWorld(const char *firmware) {
    auto adapter = [](const char *wwn, const char *fw) {
        return std::string(R"({"model": "KV", "node_wwn": ")") + wwn +
               R"(", "driver_version": "8.0.16", "pci_id": "0xF9001AC7", "firmware": {"jedec_id": 38)" + fw +
               "}}";
    };
    return R"({"adapters": [)" + adapter("20:00:00:e0:8b:00:00:01", "") + ", " +
           adapter("20:00:00:e0:8b:00:00:02", firmware) + "]}";
}

class KrvadmHealth : public ::testing::TestWithParam<HealthCase> {};

// Brings the second adapter into the state of the case, then asks diag, list and show about it.
// The first adapter is checked along the way, so a fault of one must not colour the other.
TEST_P(KrvadmHealth, IsOneWordInEveryViewAndDiagFailsOnIt) {
    korvan::test::ScratchDir dir;
    korvan::test::writeText(dir / "world.json", twoAdapterWorld(GetParam().firmware));
    // The simulator's state is kept in the scratch directory, so what the restart below does is
    // still there for the later krvadm processes. The restart tests above leave PQD_SIM_STATE
    // empty for the opposite effect.
    std::string env = "PQD_SIM_STATE=" + shellQuoted(dir.path().string()) +
                      " PQD_SIM_WORLD=" + shellQuoted((dir / "world.json").string());
    const std::string word = GetParam().health;
    const bool healthy = word == "running";
    // The outcome is ignored on purpose: a restart that leaves the adapter not ready or stalled
    // exits with 1, as the restart tests above show.
    if (GetParam().restarted)
        krvadm("restart 1 --yes", env);
    if (GetParam().journal) {
        journalPendingUpdate(dir / "krvadm");
        // Added to env after the restart, so the runs that follow find the journal.
        env += " KRVADM_STATE_DIR=" + shellQuoted((dir / "krvadm").string());
    }

    Outcome one = krvadm("diag 1 --json", env);
    EXPECT_EQ(one.exitCode, healthy ? 0 : 1) << one.err;
    EXPECT_EQ(nlohmann::json::parse(one.out)["health"], word) << one.out;
    if (!healthy) {
        // The index counts from 0 and the number in the name from 1, so adapter 1 is Korvan-KV-2.
        EXPECT_NE(one.err.find("krvadm: adapter 1 (Korvan-KV-2) is not healthy (" + word + "): "), std::string::npos)
            << one.err;
    }
    // With an adapter named, the exit status depends on that adapter alone, even while its
    // neighbour is unhealthy.
    EXPECT_EQ(krvadm("diag 0", env).exitCode, 0) << "the healthy one";

    // With no adapter named, one unhealthy adapter is enough for exit 1, yet the records of both
    // are still printed.
    Outcome every = krvadm("diag --json", env);
    EXPECT_EQ(every.exitCode, healthy ? 0 : 1) << every.err;
    auto records = nlohmann::json::parse(every.out);
    ASSERT_EQ(records.size(), 2u) << every.out;
    EXPECT_EQ(records[0]["health"], "running");
    EXPECT_EQ(records[1]["health"], word);

    Outcome list = krvadm("list --json", env);
    // list exits with 0 even when a row is unhealthy; of these views, diag is the one that turns
    // health into an exit status.
    EXPECT_EQ(list.exitCode, 0) << list.err;
    auto rows = nlohmann::json::parse(list.out);
    ASSERT_EQ(rows.size(), 2u) << list.out;
    EXPECT_EQ(rows[0]["health"], "running");
    EXPECT_EQ(rows[1]["health"], word);
    EXPECT_NE(krvadm("list", env).out.find(word), std::string::npos);

    Outcome show = krvadm("show 1 --json", env);
    EXPECT_EQ(nlohmann::json::parse(show.out)["adapter"]["health"], word) << show.out;
    EXPECT_NE(krvadm("show 1", env).out.find("Health:"), std::string::npos);
}

// NotReady and Stalled share one health word, although restart tells them apart as "not ready" and
// "stalled". Both need the restart flag for their settings to take effect. UpdatePending has no
// firmware settings at all: its word comes from the journal alone.
INSTANTIATE_TEST_SUITE_P(States, KrvadmHealth,
                         ::testing::Values(HealthCase{"Running", "", "running"},
                                           HealthCase{"SelfTestFailed", R"(, "self_test": [1, 0, 0, 5])",
                                                      "self_test_failed"},
                                           HealthCase{"NotReady", R"(, "ready_reads": 0)", "no_functional_firmware", true},
                                           HealthCase{"Stalled", R"(, "running_reads": 0)",
                                                      "no_functional_firmware", true},
                                           HealthCase{"UpdatePending", "", "update_pending", false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(KrvadmDiag, CoversEveryBuiltInAdapterWhenNoneIsNamed) {
    // env -u drops a world file inherited from the test's environment, so the built-in adapters
    // are the ones listed.
    Outcome run = krvadm("diag --json", "env -u PQD_SIM_WORLD PQD_SIM_STATE=");
    auto records = jsonOf(run);
    ASSERT_EQ(records.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(records[i]["index"], i);
        EXPECT_EQ(records[i]["health"], "running");
    }
}

class KrvadmDiagRefuses : public ::testing::TestWithParam<RefusedLine> {};

TEST_P(KrvadmDiagRefuses, WithAMessageOnStandardError) {
    Outcome run = krvadm(GetParam().args);
    expectRefused(run, GetParam());
}

// Exit 2 goes with a command line that is wrong in itself, such as a bad number or a missing
// argument; exit 1 with a request that fails at the adapter or names one that does not exist.
// Eight words from 0xFFFFFF00 end at 0xFFFFFF20, within the address range, so that dump gets as
// far as the mailbox command. Two words from 0xFFFFFFFC would need a word beyond 32 bits and are
// refused beforehand.
INSTANTIATE_TEST_SUITE_P(
    Lines, KrvadmDiagRefuses,
    ::testing::Values(RefusedLine{"dump 0 0xFFFFFF00 8", 1, "0xffff0000: mailbox command 0x17 failed with status"},
                      RefusedLine{"dump 0 zz 2", 2, "ADDRESS: expected a number from 0 to 4294967295, not \"zz\""},
                      RefusedLine{"dump 0 0x100 0", 2, "WORDS: expected a number from 1 to 65536, not \"0\""},
                      RefusedLine{"dump 0 0x100 -1", 2, "WORDS: expected a number from 1 to 65536, not \"-1\""},
                      RefusedLine{"dump 0 0xFFFFFFFC 2", 2, "past the end"},
                      RefusedLine{"dump 9 0 1", 1, "no adapter 9"}, RefusedLine{"diag 7", 1, "no adapter 7"},
                      RefusedLine{"restart", 2, "ADAPTER"}, RefusedLine{"dump 0 0x100", 2, "WORDS"}));

} // namespace

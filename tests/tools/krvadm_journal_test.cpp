// The update journal as every listing sees it: a pending update is said on
// standard error and in JSON; a journal that is damaged or not the user's
// own is refused with a message, never acted on.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "support/krvadm.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using korvan::test::krvadm;
using korvan::test::Outcome;
using korvan::test::writeText;

// Used twice: as the folder's name under updates and in the journal's own node_wwn line.
constexpr const char *kAdapter0 = "200000e08b100001"; // node WWN of adapter 0 of the built-in world

class KrvadmJournal : public ::testing::Test {
  protected:
    // Starts each test with an updates folder holding nothing but an empty folder for adapter 0.
    void SetUp() override {
        folder_ = fs::path(std::getenv("KRVADM_STATE_DIR")) / "updates" / kAdapter0;
        fs::remove_all(folder_.parent_path());
        fs::create_directories(folder_);
        // The mode that create_directories gives depends on the umask: with 022 it is 0755, which
        // FolderOpenToOthers expects to be refused. Setting all three levels to 0700 keeps the
        // other tests independent of it.
        for (const fs::path &p : {folder_.parent_path().parent_path(), folder_.parent_path(), folder_})
            chmod(p.c_str(), 0700);
    }
    // A journal left behind would make later krvadm runs on the same state directory report an
    // interrupted update on standard error.
    void TearDown() override { fs::remove_all(folder_.parent_path()); }

    // The mode is set after writing, so that the umask has no say in it and a test can ask for
    // exactly 0644.
    void writeJournal(const std::string &text, mode_t mode = 0600) {
        writeText(folder_ / "journal", text);
        chmod((folder_ / "journal").c_str(), mode);
    }
    // A complete journal, one field to a line. The start time, method and step come back word for
    // word in the message the pending test expects; the checksum is 64 hex digits, the length of a
    // SHA-256.
    static std::string journalText() {
        return std::string("krvadm update journal 1\nnode_wwn ") + kAdapter0 +
               "\nserial KV41A0001\nstarted 2027-01-03T10:00:00.000Z\nmethod relative\nstep loading image 1 of 2\n"
               "source /tmp/fw.bin\nsha256 " + std::string(64, 'a') + "\n";
    }

    fs::path folder_;
};

TEST_F(KrvadmJournal, APendingUpdateIsSaidByTheListingAndInJson) {
    writeJournal(journalText());
    Outcome run = krvadm("list --json");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Put together from the journal's started, method and step lines and the adapter's number. The
    // same sentence must appear in JSON as it is and on standard error behind the adapter's
    // prefix. The exit code stays 0: it is a notice, not a failure.
    std::string said = "a firmware update was interrupted (started 2027-01-03T10:00:00.000Z, relative, at step "
                       "\"loading image 1 of 2\"); run krvadm firmware --resume 0";
    EXPECT_NE(run.err.find("krvadm: adapter 0: " + said), std::string::npos) << run.err;
    auto adapters = nlohmann::json::parse(run.out);
    EXPECT_EQ(adapters[0]["pending_update"], said);
    // SetUp removed the journals of every adapter and wrote back a folder for adapter 0 alone, so
    // adapter 1 has nothing pending.
    EXPECT_TRUE(adapters[1]["pending_update"].is_null());
    // A command that opens the adapter says it too.
    Outcome ports = krvadm("ports 0");
    EXPECT_NE(ports.err.find("krvadm: adapter 0: a firmware update was interrupted"), std::string::npos) << ports.err;
    Outcome other = krvadm("ports 1");
    EXPECT_EQ(other.err.find("interrupted"), std::string::npos) << other.err;
}

struct Refused {
    // Serves as the test's name suffix and selects the setup in IsNeverActedOn. A new case needs a
    // branch there too, or it runs with no journal at all.
    const char *name;
    const char *words; // what the refusal says
};

// KrvadmJournal already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class KrvadmJournalRefused : public KrvadmJournal, public ::testing::WithParamInterface<Refused> {};

TEST_P(KrvadmJournalRefused, IsNeverActedOn) {
    // Copied into a std::string so that == compares the text and not two pointers.
    std::string name = GetParam().name;
    if (name == "OpenToOthers")
        writeJournal(journalText(), 0644);
    else if (name == "Damaged")
        writeJournal("krvadm update journal 1\nnode_wwn " + std::string(kAdapter0) + "\n");
    else if (name == "ALink") {
        // The target is a complete journal of mode 0600, so the link itself is the only thing to
        // refuse.
        writeText(folder_ / "elsewhere", journalText());
        chmod((folder_ / "elsewhere").c_str(), 0600);
        fs::create_symlink(folder_ / "elsewhere", folder_ / "journal");
    } else if (name == "FolderOpenToOthers") {
        // The journal in the folder is private and complete; what is wrong is the folder around
        // it.
        writeJournal(journalText());
        chmod(folder_.c_str(), 0755);
    } else if (name == "NotAFile") {
        fs::create_directory(folder_ / "journal");
        // Mode 0700 keeps the directory from being refused for its permissions, so the message has
        // to speak of its kind.
        chmod((folder_ / "journal").c_str(), 0700);
    }
    Outcome run = krvadm("list --json");
    // A refused journal does not stop the listing. It is reported on standard error, while JSON
    // shows null, as if nothing were pending.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("krvadm: adapter 0: its update journal is refused: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(GetParam().words), std::string::npos) << run.err;
    EXPECT_TRUE(nlohmann::json::parse(run.out)[0]["pending_update"].is_null());
    // Resuming is the command that would act on the journal, so here the same refusal is an error:
    // exit code 1 where the listing gave 0.
    Outcome resume = krvadm("firmware --resume 0 --yes");
    EXPECT_EQ(resume.exitCode, 1);
    EXPECT_NE(resume.err.find(GetParam().words), std::string::npos) << resume.err;
}

// The octal modes in the expected words are the ones the test sets: 0644 through writeJournal and
// 0755 on the folder.
INSTANTIATE_TEST_SUITE_P(Journals, KrvadmJournalRefused,
                         ::testing::Values(Refused{"OpenToOthers", "is open to other users (mode 0644)"},
                                           Refused{"Damaged", "is damaged"},
                                           Refused{"ALink", "is a symbolic link"},
                                           Refused{"FolderOpenToOthers", "is open to other users (mode 0755)"},
                                           Refused{"NotAFile", "is not a regular file"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

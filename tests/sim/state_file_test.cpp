// The state file on its own, in this process: damage of every kind is told
// from what a killed writer leaves, and refused with the file left exactly
// as it was; a change counts once committed, and a failed write (a full
// file system) never takes the place of the good state.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "state/state_file.h"
#include "state/write_faults.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using pqdsim::state::Identity;
using pqdsim::state::Record;
using pqdsim::state::StateFile;
using korvan::test::readText;
using korvan::test::ScratchDir;

const Identity kWorld{0x1234, "a test world", 64 * 1024};
constexpr int kChanges = 3;

Record record(uint32_t item, uint8_t value) { return {"memory", 0, item, pqdsim::state::Bytes(5, value)}; }

// What a reader loads from a state: each item's last bytes, and the count
// of changes; nothing when it refuses.
struct Loaded {
    std::map<uint32_t, pqdsim::state::Bytes> items;
    uint64_t changes = 0;
    bool operator==(const Loaded &) const = default;
};

std::optional<Loaded> readState(const fs::path &dir, std::string &error) {
    StateFile file(dir, kWorld);
    Loaded loaded;
    if (!file.lock(error))
        return std::nullopt;
    auto read = file.read([&] { loaded.items.clear(); },
                          [&](const Record &r) { return (loaded.items[r.item] = r.bytes, true); }, error);
    if (!read || *read == StateFile::Read::Missing)
        return std::nullopt;
    loaded.changes = file.changes();
    return loaded;
}

// A small state: the whole of it, then three changes, each committed.
class SmallState : public ::testing::Test {
  protected:
    void SetUp() override {
        StateFile file(dir_.path(), kWorld);
        std::string error;
        ASSERT_TRUE(file.lock(error)) << error;
        ASSERT_EQ(file.read([] {}, [](const Record &) { return true; }, error), StateFile::Read::Missing);
        ASSERT_TRUE(file.rewrite({record(0, 0), record(1, 0)}, 0, error)) << error;
        for (int i = 1; i <= kChanges; ++i)
            ASSERT_TRUE(file.append({record(static_cast<uint32_t>(i % 2), static_cast<uint8_t>(i))}, error)) << error;
        file.unlock();
        committed_ = readText(stateFile());
        auto loaded = readState(dir_.path(), error);
        ASSERT_TRUE(loaded) << error;
        all_ = *loaded;
        ASSERT_EQ(all_.changes, static_cast<uint64_t>(kChanges)) << "every change numbered apart";
    }
    fs::path stateFile() const { return dir_ / "state"; }
    // Each change is its own transaction at the end: the offsets they start at.
    std::vector<std::size_t> transactionStarts() const {
        std::vector<std::size_t> starts;
        for (std::size_t at = committed_.find("TXN2"); at != std::string::npos; at = committed_.find("TXN2", at + 1))
            starts.push_back(at);
        return starts;
    }
    // The lock file made anew: no committed end known.
    void forgetCommittedEnd() const { fs::remove(dir_ / "lock"); }

    ScratchDir dir_;
    std::string committed_;
    Loaded all_;
};

struct Times {
    struct timespec modified, changed, accessed;
    off_t size;
};

Times timesOf(const fs::path &file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    return {info.st_mtim, info.st_ctim, info.st_atim, info.st_size};
}

// The file made to hold `text`, in place: the same file (as a writer
// leaves it), never emptied first, which a file system may sync.
void putBytes(const fs::path &file, const std::string &text) {
    int fd = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(text.size())), 0);
    ::close(fd);
}

bool same(const struct timespec &a, const struct timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Refused, or read with every committed change: never a change dropped
// silently. A refused file is left exactly as it was.
void expectRefusedOrWhole(const fs::path &dir, const std::string &spoiled, const Loaded &all, const std::string &what,
                          int &refused) {
    fs::path file = dir / "state";
    Times before = timesOf(file);
    std::string error;
    auto loaded = readState(dir, error);
    if (loaded) {
        EXPECT_EQ(*loaded, all) << what << ": read, and not as it was committed";
        return;
    }
    ++refused;
    EXPECT_NE(error.find(file.string()), std::string::npos) << what << ": " << error;
    EXPECT_NE(error.find("krvadm sim reset"), std::string::npos) << what << ": " << error;
    Times after = timesOf(file);
    EXPECT_EQ(after.size, before.size) << what;
    EXPECT_TRUE(same(after.modified, before.modified) && same(after.changed, before.changed) &&
                same(after.accessed, before.accessed))
        << what << ": the refused file's times changed";
    EXPECT_EQ(readText(file), spoiled) << what << ": the refused file changed";
}

// Every bit of the file flipped, one at a time, with the committed end in
// the lock file and without it.
TEST_F(SmallState, EveryOneBitFlipIsRefusedOrReadWhole) {
    for (bool endKnown : {true, false}) {
        int refused = 0, flips = 0;
        for (std::size_t bit = 0; bit < committed_.size() * 8; ++bit, ++flips) {
            std::string spoiled = committed_;
            spoiled[bit / 8] = static_cast<char>(spoiled[bit / 8] ^ (1 << (bit % 8)));
            putBytes(stateFile(), spoiled);
            if (!endKnown)
                forgetCommittedEnd();
            expectRefusedOrWhole(dir_.path(), spoiled, all_, "bit " + std::to_string(bit), refused);
        }
        EXPECT_EQ(refused, flips) << "every flip is damage (end known: " << endKnown << ")";
        RecordProperty(endKnown ? "flips_with_end" : "flips_without_end", flips);
    }
}

// Cut at every length: with the committed end known, every cut is
// damage; without it, a cut in the whole state (the first transaction) is,
// and a cut in a later change is what a killed writer leaves.
TEST_F(SmallState, EveryCutIsRefusedOrTakenForAKilledWriterOnlyPastTheWholeState) {
    std::size_t firstChange = transactionStarts().at(1);
    for (bool endKnown : {true, false})
        for (std::size_t length = 0; length < committed_.size(); ++length) {
            std::string what = "cut to " + std::to_string(length) + " bytes, end known: " + std::to_string(endKnown);
            putBytes(stateFile(), committed_.substr(0, length));
            if (!endKnown)
                forgetCommittedEnd();
            std::string spoiled = readText(stateFile()), error;
            int refused = 0;
            if (endKnown || length < firstChange) {
                expectRefusedOrWhole(dir_.path(), spoiled, all_, what, refused);
                EXPECT_EQ(refused, 1) << what;
            } else {
                auto loaded = readState(dir_.path(), error);
                ASSERT_TRUE(loaded) << what << ": " << error;
                EXPECT_LT(loaded->changes, static_cast<uint64_t>(kChanges)) << what;
            }
        }
}

TEST_F(SmallState, WhatAKilledWriterLeftPastTheCommittedEndIsCutOff) {
    for (std::size_t tail : {1, 20, 40, 400}) {
        putBytes(stateFile(), committed_ + std::string(committed_.substr(transactionStarts().back())).substr(0, tail) +
                                   std::string(tail > 40 ? tail - 40 : 0, 'x'));
        std::string error;
        auto loaded = readState(dir_.path(), error);
        ASSERT_TRUE(loaded) << "tail of " << tail << ": " << error;
        EXPECT_EQ(*loaded, all_);
        EXPECT_EQ(readText(stateFile()), committed_) << "tail of " << tail << " cut off";
    }
}

// A process that already read the state writes after another was killed
// half-way through a change longer than its own: the half is cut first.
TEST_F(SmallState, AChangeAfterAKilledWritersHalfLeavesNoneOfIt) {
    StateFile live(dir_.path(), kWorld);
    std::string error;
    ASSERT_TRUE(live.lock(error));
    ASSERT_TRUE(live.read([] {}, [](const Record &) { return true; }, error)) << error;
    live.unlock();
    putBytes(stateFile(), committed_ + std::string("TXN2") + std::string(500, '\x7f'));
    ASSERT_TRUE(live.lock(error));
    EXPECT_TRUE(live.current()) << "no change was committed";
    ASSERT_TRUE(live.append({record(0, 9)}, error)) << error;
    live.unlock();
    Loaded expected = all_;
    expected.items[0] = record(0, 9).bytes;
    expected.changes = kChanges + 1;
    // Read as a reader that knows no committed end (the lock file made
    // anew) would: the file itself holds nothing of the half.
    forgetCommittedEnd();
    auto loaded = readState(dir_.path(), error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(*loaded, expected);
}

TEST_F(SmallState, AFileLargerThanTheWorldCanHoldIsRefusedUnread) {
    for (uintmax_t size : {uintmax_t{1} << 21, uintmax_t{6} << 30}) {
        fs::resize_file(stateFile(), size); // sparse: no room taken
        Times before = timesOf(stateFile());
        std::string error;
        EXPECT_FALSE(readState(dir_.path(), error));
        EXPECT_NE(error.find(stateFile().string() + ": larger (" + std::to_string(size) + " bytes)"), std::string::npos)
            << error;
        EXPECT_NE(error.find("not read"), std::string::npos) << error;
        Times after = timesOf(stateFile());
        EXPECT_EQ(after.size, before.size);
        EXPECT_TRUE(same(after.modified, before.modified) && same(after.accessed, before.accessed));
    }
}

// A write that stops for want of room: the fresh file never takes the
// good state's name, and a change half appended is cut back.
TEST_F(SmallState, AWriteThatFailsForWantOfRoomLeavesTheGoodState) {
    StateFile file(dir_.path(), kWorld);
    std::string error;
    ASSERT_TRUE(file.lock(error));
    ASSERT_TRUE(file.read([] {}, [](const Record &) { return true; }, error)) << error;
    pqdsim::state::failAtWrite(1);
    EXPECT_FALSE(file.rewrite({record(0, 7)}, kChanges, error));
    EXPECT_NE(error.find(std::strerror(ENOSPC)), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir_ / "state.new"));
    EXPECT_EQ(readText(stateFile()), committed_);
    pqdsim::state::failAtWrite(1);
    EXPECT_FALSE(file.append({record(0, 7)}, error));
    EXPECT_EQ(readText(stateFile()), committed_) << "the half written is cut back";
    file.unlock();
    auto loaded = readState(dir_.path(), error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(*loaded, all_);
}

} // namespace

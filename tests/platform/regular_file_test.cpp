// Opening files that must be regular files: nothing else planted at the
// name is opened for good, and nothing blocks the open.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/directory_reader.h"
#include "platform/regular_file.h"
#include "support/fifo_guard.h"
#include "support/scratch.h"

namespace {

using korvan::openRegularFile;
using korvan::test::FifoGuard;
using korvan::test::ScratchDir;

struct Refused {
    const char *what;
    // Owns its text because at() returns a temporary, and a bare pointer into it would dangle by
    // the time the loop runs.
    std::string path;
    int flags;
    int error;
};

class RegularFile : public ::testing::Test {
  protected:
    std::string at(const char *name) const { return (dir / name).string(); }
    ScratchDir dir;
};

TEST_F(RegularFile, OpensARegularFileNeverBlockingAndCloseOnExec) {
    korvan::test::writeText(dir / "plain", "text");
    korvan::Descriptor file = openRegularFile(at("plain").c_str(), O_RDONLY);
    ASSERT_TRUE(file) << std::strerror(errno);
    // Close-on-exec belongs to the descriptor (F_GETFD) and O_NONBLOCK to the open file (F_GETFL),
    // hence two queries.
    EXPECT_TRUE(::fcntl(file.get(), F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(::fcntl(file.get(), F_GETFL) & O_NONBLOCK);
    korvan::Descriptor made = openRegularFile(at("made").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_TRUE(made) << std::strerror(errno);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "made"));
}

TEST_F(RegularFile, RefusesEveryOtherKindOfFile) {
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    FifoGuard guard({dir / "fifo"});
    // A plain non-blocking open for reading succeeds on a FIFO, a directory and both devices, so
    // those refusals have to come from a check of the file type.
    for (const Refused &c : {Refused{"FIFO for reading", at("fifo"), O_RDONLY, ENXIO},
                             Refused{"FIFO for writing", at("fifo"), O_WRONLY, ENXIO},
                             Refused{"FIFO for both", at("fifo"), O_RDWR, ENXIO},
                             Refused{"directory", dir.path().string(), O_RDONLY, EISDIR},
                             Refused{"endless device", "/dev/zero", O_RDONLY, ENXIO},
                             Refused{"random device", "/dev/urandom", O_RDONLY, ENXIO},
                             Refused{"missing file", at("missing"), O_RDONLY, ENOENT}}) {
        // Cleared so that an errno left by the previous case can't pass for this one's.
        errno = 0;
        EXPECT_FALSE(openRegularFile(c.path.c_str(), c.flags)) << c.what;
        EXPECT_EQ(errno, c.error) << c.what;
    }
    EXPECT_EQ(korvan::openRegularStream(at("fifo").c_str()), nullptr);
}

TEST_F(RegularFile, DirectoryListingComesInBlocksAndRefusesNonDirectories) {
    // The names alone take 10*7 + 90*8 + 200*9 = 2,590 bytes, so a 1,024-byte buffer must be
    // refilled and entries lost between blocks would show in the count.
    constexpr int kEntries = 300; // more than one block of the small buffer
    for (int i = 0; i < kEntries; ++i)
        korvan::test::writeText(dir / ("entry-" + std::to_string(i)), "");
    korvan::Descriptor listed = korvan::openDirectory(dir.path().c_str());
    ASSERT_TRUE(listed);
    // A std::byte array promises no alignment of its own, so alignas supplies the 8 bytes.
    alignas(8) std::array<std::byte, 1024> buffer;
    korvan::DirectoryReader reader(listed.get(), buffer);
    int seen = 0;
    // Adds 1 only for a matching name of type DT_REG; "." and ".." would fail the prefix test and
    // can't disturb the total.
    for (korvan::DirectoryEntry entry; reader.next(entry);)
        seen += entry.name.starts_with("entry-") && entry.type == DT_REG;
    EXPECT_EQ(seen, kEntries);
    // The loop above created entry-0 as a regular file, so this refusal isn't for a missing name.
    EXPECT_FALSE(korvan::openDirectory(at("entry-0").c_str()));
}

} // namespace

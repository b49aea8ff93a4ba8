// The private directory krvadm makes its passing files in: under TMPDIR,
// or /tmp where TMPDIR is unset or set empty (never the file system's root).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "host/scratch_directory.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

// TMPDIR as a case sets it, restored after.
class Tmpdir {
  public:
    explicit Tmpdir(const std::optional<std::string> &value) {
        if (const char *now = getenv("TMPDIR"))
            previous_ = now;
        value ? setenv("TMPDIR", value->c_str(), 1) : unsetenv("TMPDIR");
    }
    ~Tmpdir() { previous_ ? setenv("TMPDIR", previous_->c_str(), 1) : unsetenv("TMPDIR"); }

  private:
    std::optional<std::string> previous_;
};

TEST(ScratchDirectory, LiesUnderTmpdirOrElseTmp) {
    korvan::test::ScratchDir given;
    struct Case {
        std::optional<std::string> tmpdir;
        fs::path parent;
    };
    for (const Case &c : {Case{std::nullopt, "/tmp"}, Case{"", "/tmp"}, Case{given.path().string(), given.path()}}) {
        Tmpdir tmpdir(c.tmpdir);
        fs::path made;
        {
            krvadm::ScratchDirectory scratch("krvadm-test", "for the test");
            made = scratch.path();
            EXPECT_EQ(made.parent_path(), c.parent) << (c.tmpdir ? "TMPDIR=" + *c.tmpdir : "TMPDIR unset");
            struct stat status {};
            ASSERT_EQ(lstat(made.c_str(), &status), 0);
            EXPECT_TRUE(S_ISDIR(status.st_mode));
            EXPECT_EQ(status.st_mode & 0777, 0700u) << made;
        }
        EXPECT_FALSE(fs::exists(made)) << made << " left behind";
    }
}

} // namespace

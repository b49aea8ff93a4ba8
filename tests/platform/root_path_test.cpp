/*
 * Checks how a root taken from KORVAN_ROOT is joined to a system path, and how bounded copies and
 * appends treat a full char array. The path cases share the process environment, so each one sets
 * or unsets the variable before the call. The fixture clears it afterwards to keep it from later
 * tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/root_path.h"
#include "platform/text.h"

namespace {

class RootPath : public ::testing::Test {
  protected:
    void TearDown() override { unsetenv("KORVAN_ROOT"); }
};

struct RootCase {
    const char *root; // nullptr: unset
    const char *path;
    const char *expected;
};

class RootedPaths : public RootPath, public ::testing::WithParamInterface<RootCase> {};

TEST_P(RootedPaths, PutTheSystemPathUnderTheRoot) {
    const RootCase &c = GetParam();
    if (c.root)
        setenv("KORVAN_ROOT", c.root, 1);
    else
        unsetenv("KORVAN_ROOT");
    EXPECT_EQ(korvan::rootedPath(c.path), c.expected);
}

// Slashes ending the root are dropped, so "/" adds nothing, and a relative path such as dev/sdb
// gains its separator.
INSTANTIATE_TEST_SUITE_P(Roots, RootedPaths,
                         ::testing::Values(RootCase{nullptr, "/etc/ravn.conf", "/etc/ravn.conf"},
                                           RootCase{"", "/etc/ravn.conf", "/etc/ravn.conf"},
                                           RootCase{"/", "/etc/ravn.conf", "/etc/ravn.conf"},
                                           RootCase{"/tmp/t", "/etc/ravn.conf", "/tmp/t/etc/ravn.conf"},
                                           RootCase{"/tmp/t//", "/proc/scsi/ravn/0", "/tmp/t/proc/scsi/ravn/0"},
                                           RootCase{"/tmp/t", "dev/sdb", "/tmp/t/dev/sdb"}));

TEST(BoundedText, CopiesAreCutToTheField) {
    char field[4];
    korvan::copyField(field, "abcdef");
    EXPECT_STREQ(field, "abc");
    char room[8] = "abc";
    // 3 + 4 characters and the terminator fill all 8 bytes exactly.
    EXPECT_TRUE(korvan::appendWhole(room, "defg"));
    EXPECT_STREQ(room, "abcdefg");
    // One more would need 9 bytes; the append is refused whole and the text stays unchanged.
    EXPECT_FALSE(korvan::appendWhole(room, "h"));
    EXPECT_STREQ(room, "abcdefg");
}

} // namespace

// korvan-hbaconf on copies of hba.conf files, among them the ones other
// packages leave: the file as Debian's libhbaapi2 ships it, other vendors'
// lines, hand edits. The real /etc/hba.conf is never named: every run gets
// --file with a copy in a private directory.
#include <gtest/gtest.h>

#include <elf.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <utility>
#include <vector>
#include <string>

#include "support/process.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

using korvan::test::Outcome;
using korvan::test::readText;
using korvan::test::runCommand;
using korvan::test::ScratchDir;
using korvan::test::shellQuoted;
using korvan::test::writeText;

// Holds the fixtures and the golden results, which the tests copy or read but never write. The bad
// files sit in its "bad" subdirectory.
const fs::path kData = fs::path(KORVAN_TESTS_DIR) / "hbaconf" / "data";
constexpr const char *kName = "com.korvan.hbaapi";
constexpr const char *kPath = "/usr/lib/libkorvanhbaapi.so.1";

// kPath is no file of this system: the edits are tested apart from the
// check that the library is one the common library can load.
std::string addArgs() { return std::string("add ") + kName + " " + kPath + " --force"; }
std::string removeArgs() { return std::string("remove ") + kName; }

// Each test gets its own scratch directory, and file_ names a path in it where nothing exists
// until place() or the tool itself creates it. Tests that need a missing file therefore simply do
// not call place().
class HbaConfTool : public ::testing::Test {
  protected:
    // The command goes through a shell. The tool's path and the file name are quoted, but args is
    // pasted in raw, so that a case can carry several words or its own quotes, such as 'com
    // korvan' for one argument with a blank in it.
    Outcome run(const std::string &args, const fs::path &file) {
        return runCommand(shellQuoted(HBACONF_PATH) + " " + args + " --file " + shellQuoted(file.string()));
    }
    Outcome run(const std::string &args) { return run(args, file_); }
    // copy_file throws when the target exists, so a test can place one fixture at most.
    void place(const std::string &fixture) { fs::copy_file(kData / fixture, file_); }
    // The names in the directory: the file alone, no temporary file left.
    std::vector<std::string> directory() const {
        // The iterator gives no particular order, which does not matter while the result is
        // compared with a list of one name.
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir_.path()))
            names.push_back(e.path().filename().string());
        return names;
    }

    ScratchDir dir_;
    // Has to stay below dir_: members are initialised in declaration order, and this initialiser
    // uses dir_.
    fs::path file_ = dir_ / "hba.conf";
};

// --- edits of good files, against golden results ---

struct EditCase {
    // The name without ".conf", which the test appends; expected is used with its extension as it
    // stands.
    const char *fixture;
    bool add; // else remove
    // A piece of text looked for anywhere in standard output, not the whole message.
    const char *said;
    const char *expected; // golden file; nullptr: the file is left exactly as it was
};

// GoogleTest prints a parameter through this operator when a case fails. Without it the report
// would show the raw bytes of the struct, mostly pointers.
std::ostream &operator<<(std::ostream &os, const EditCase &c) {
    return os << c.fixture << (c.add ? " add" : " remove");
}

class HbaConfEdits : public HbaConfTool, public ::testing::WithParamInterface<EditCase> {};

// Runs one edit on a fresh copy and checks exit code, messages, content and directory. An edit
// with nothing to do counts as success too: it exits with 0 and says so on standard output.
TEST_P(HbaConfEdits, GiveTheExpectedFile) {
    const EditCase &c = GetParam();
    place(std::string(c.fixture) + ".conf");
    // Read before the run, because cases with a null golden file are compared with this text. For
    // example, "registered" with add must equal its own earlier content, while "debian-stock" with
    // add must equal debian-stock.added.
    std::string before = readText(file_);
    Outcome result = run(c.add ? addArgs() : removeArgs());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find(c.said), std::string::npos) << result.out;
    EXPECT_EQ(readText(file_), c.expected ? readText(kData / c.expected) : before);
    // The comparison is with the full list, so a temporary file left beside hba.conf fails the
    // case even when the content is right.
    EXPECT_EQ(directory(), std::vector<std::string>{"hba.conf"});
}

// The name decides whether the library counts as registered, not the path: remove passes a name
// alone, and "our-path-other-name" is answered with "not registered". Adding where the name is
// already present gives "already registered" with the file unchanged, or "updated" when the
// fixture has the name elsewhere or twice.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, HbaConfEdits,
    ::testing::Values(EditCase{"debian-stock", true, "added", "debian-stock.added"},
                      EditCase{"empty", true, "added", "empty.added"},
                      EditCase{"other-vendors", true, "added", "other-vendors.added"},
                      EditCase{"no-final-newline", true, "added", "no-final-newline.added"},
                      EditCase{"registered", true, "already registered", nullptr},
                      EditCase{"registered-last-no-newline", true, "already registered", nullptr},
                      EditCase{"registered-elsewhere", true, "updated", "registered-elsewhere.added"},
                      EditCase{"registered-twice", true, "updated", "registered-twice.added"},
                      EditCase{"registered", false, "removed", "registered.removed"},
                      EditCase{"registered-elsewhere", false, "removed", "registered-elsewhere.removed"},
                      EditCase{"registered-twice", false, "removed", "registered-twice.removed"},
                      EditCase{"registered-last-no-newline", false, "removed", "registered-last-no-newline.removed"},
                      EditCase{"debian-stock", false, "not registered", nullptr},
                      EditCase{"our-path-other-name", false, "not registered", nullptr}));

// --- adding and removing again gives back the file byte for byte ---

class HbaConfRoundTrip : public HbaConfTool, public ::testing::WithParamInterface<const char *> {};

// Adds twice and removes once. The second add has to succeed without leaving anything behind that
// a single remove would not take away again.
TEST_P(HbaConfRoundTrip, LeavesTheFileAsItWas) {
    place(GetParam());
    std::string before = readText(file_);
    ASSERT_EQ(run(addArgs()).exitCode, 0);
    ASSERT_EQ(run(addArgs()).exitCode, 0);
    // Without this check a tool that never wrote anything would pass the round trip.
    ASSERT_NE(readText(file_), before);
    ASSERT_EQ(run(removeArgs()).exitCode, 0);
    EXPECT_EQ(readText(file_), before);
}

// These are fixtures in which the name is not registered at the start; otherwise remove would take
// out a line that was there before. The file without a final newline has to come back without one.
INSTANTIATE_TEST_SUITE_P(Fixtures, HbaConfRoundTrip,
                         ::testing::Values("debian-stock.conf", "empty.conf", "other-vendors.conf",
                                           "no-final-newline.conf"));

// --- files the common library would misread: refused, left untouched ---

struct BadFile {
    // Given with its extension, unlike the fixture of EditCase, and looked up under "bad".
    const char *fixture;
    const char *reason;
};

std::ostream &operator<<(std::ostream &os, const BadFile &c) { return os << c.fixture; }

class HbaConfRefuses : public HbaConfTool, public ::testing::WithParamInterface<BadFile> {};

// Both edits run on the same copy, so the second one also depends on the first refusal having left
// the file alone. The reason is expected on standard error, with nothing on standard output.
TEST_P(HbaConfRefuses, BothEditsWithTheLineAndReason) {
    place(std::string("bad/") + GetParam().fixture);
    std::string before = readText(file_);
    struct stat was {};
    ASSERT_EQ(stat(file_.c_str(), &was), 0);
    for (const std::string &args : {addArgs(), removeArgs()}) {
        Outcome result = run(args);
        EXPECT_EQ(result.exitCode, 1) << args;
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(GetParam().reason), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("left unchanged"), std::string::npos) << result.err;
    }
    struct stat now {};
    ASSERT_EQ(stat(file_.c_str(), &now), 0);
    // A file rewritten with identical text and renamed into place would pass the content check,
    // but it would have another inode number.
    EXPECT_EQ(now.st_ino, was.st_ino);
    EXPECT_EQ(readText(file_), before);
    EXPECT_EQ(directory(), std::vector<std::string>{"hba.conf"});
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, HbaConfRefuses,
    ::testing::Values(BadFile{"extra-field.conf", "line 1 has more than a name and a path: \"#\""},
                      BadFile{"third-field.conf", "line 2 has more than a name and a path: \"debug\""},
                      BadFile{"name-only.conf", "line 2 names \"org.example.alpha\" without a library path"},
                      BadFile{"indented-comment.conf", "line 2 has a comment that does not start the line"},
                      BadFile{"dos-line-ends.conf", "line 2 ends in a carriage return"},
                      BadFile{"nul-byte.conf", "line 1 contains a NUL byte"},
                      BadFile{"long-line.conf", "line 1 is longer than 511 characters"},
                      BadFile{"long-name.conf", "line 1 has a library name longer than 63 characters"},
                      BadFile{"long-path.conf", "line 1 has a library path longer than 255 characters"}));

// One path under two names is refused on add, and the message gives the line and the name that
// already hold it. Remove treats the same fixture differently: HbaConfEdits expects success with
// "not registered", since our name is not in it.
TEST_F(HbaConfTool, RefusesToNameOurPathASecondTime) {
    place("our-path-other-name.conf");
    std::string before = readText(file_);
    Outcome result = run(addArgs());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("line 2 already names /usr/lib/libkorvanhbaapi.so.1 as \"com.example.old\""),
              std::string::npos)
        << result.err;
    EXPECT_EQ(readText(file_), before);
}

// --- the file itself ---

TEST_F(HbaConfTool, WritesNothingWhenTheLineIsThere) {
    place("registered.conf");
    struct stat was {};
    ASSERT_EQ(stat(file_.c_str(), &was), 0);
    ASSERT_EQ(run(addArgs()).exitCode, 0);
    struct stat now {};
    ASSERT_EQ(stat(file_.c_str(), &now), 0);
    // The inode number shows whether the file was replaced, the modification time whether it was
    // rewritten in place.
    EXPECT_EQ(now.st_ino, was.st_ino);
    EXPECT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
}

TEST_F(HbaConfTool, KeepsModeAndOwner) {
    place("debian-stock.conf");
    // Root can give the file to ids that are not its own, so a replacement file left with the ids
    // of the running process would be noticed. Other users can only name their own ids, and the
    // chown then changes nothing.
    bool root = geteuid() == 0;
    uid_t owner = root ? 1234 : geteuid();
    gid_t group = root ? 5678 : getegid();
    ASSERT_EQ(chown(file_.c_str(), owner, group), 0);
    // Differs from 0644, the mode add gives a file it creates, so a replacement made with that
    // default would fail the mode check.
    ASSERT_EQ(chmod(file_.c_str(), 0640), 0);
    ASSERT_EQ(run(addArgs()).exitCode, 0);
    struct stat now {};
    ASSERT_EQ(stat(file_.c_str(), &now), 0);
    // The mask drops the file type bits and keeps the permissions together with the set-id and
    // sticky bits.
    EXPECT_EQ(now.st_mode & 07777, 0640u);
    EXPECT_EQ(now.st_uid, owner);
    EXPECT_EQ(now.st_gid, group);
    EXPECT_EQ(readText(file_), readText(kData / "debian-stock.added"));
}

TEST_F(HbaConfTool, ReplacesTheTargetOfASymbolicLink) {
    fs::create_directory(dir_ / "real");
    fs::copy_file(kData / "debian-stock.conf", dir_ / "real" / "hba.conf");
    // A relative target is resolved from the directory of the link, not from the working
    // directory, so this points to the copy in dir_ / "real".
    fs::create_symlink("real/hba.conf", file_);
    ASSERT_EQ(run(addArgs()).exitCode, 0);
    // Renaming a new file over the path of the link would leave a regular file here and the real
    // one unedited.
    EXPECT_TRUE(fs::is_symlink(file_));
    EXPECT_EQ(readText(dir_ / "real" / "hba.conf"), readText(kData / "debian-stock.added"));
}

TEST_F(HbaConfTool, AddCreatesAMissingFileRemoveLeavesItMissing) {
    // Remove has to come first, while there is no file yet. It succeeds with "not registered" and
    // must not create an empty file on the way.
    Outcome removed = run(removeArgs());
    EXPECT_EQ(removed.exitCode, 0);
    EXPECT_NE(removed.out.find("not registered"), std::string::npos) << removed.out;
    EXPECT_FALSE(fs::exists(file_));
    ASSERT_EQ(run(addArgs()).exitCode, 0);
    // The new file consists of the single line, with a tab between name and path and a newline at
    // the end.
    EXPECT_EQ(readText(file_), std::string(kName) + "\t" + kPath + "\n");
    struct stat now {};
    ASSERT_EQ(stat(file_.c_str(), &now), 0);
    EXPECT_EQ(now.st_mode & 07777, 0644u);
}

TEST_F(HbaConfTool, RefusesWhatIsNotAReadableFile) {
    fs::create_directory(dir_ / "a-directory");
    Outcome directoryRun = run(addArgs(), dir_ / "a-directory");
    EXPECT_EQ(directoryRun.exitCode, 1);
    EXPECT_NE(directoryRun.err.find("is not a regular file"), std::string::npos) << directoryRun.err;

    place("debian-stock.conf");
    // Mode 0 keeps out the owner as well, but not root, hence the change of user below.
    ASSERT_EQ(chmod(file_.c_str(), 0), 0);
    // root reads any file: run as nobody then.
    std::string prefix = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    // Tries the prefix on a harmless command first, so that a missing or forbidden setpriv skips
    // the test instead of looking like a failure of the tool.
    if (!prefix.empty() && runCommand(prefix + "true").exitCode != 0)
        GTEST_SKIP() << "setpriv cannot drop to nobody here";
    // The other user needs search permission on the scratch directory. Without it the path lookup
    // would already fail, and the test would not reach the unreadable file itself.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    // Built by hand because run() has no place for a prefix in front of the tool.
    Outcome unreadable = runCommand(prefix + shellQuoted(HBACONF_PATH) + " " + addArgs() + " --file " +
                                    shellQuoted(file_.string()));
    EXPECT_EQ(unreadable.exitCode, 1);
    EXPECT_NE(unreadable.err.find("cannot read " + file_.string()), std::string::npos) << unreadable.err;
    // Readable again for the comparison that follows, which would otherwise fail for anyone but
    // root.
    ASSERT_EQ(chmod(file_.c_str(), 0644), 0);
    EXPECT_EQ(readText(file_), readText(kData / "debian-stock.conf"));
}

// --- the command line ---

struct BadArguments {
    // Goes into the shell command as written, so the quotes in it are shell quotes.
    const char *args;
    const char *message;
};

std::ostream &operator<<(std::ostream &os, const BadArguments &c) { return os << c.args; }

class HbaConfArguments : public HbaConfTool, public ::testing::WithParamInterface<BadArguments> {};

// Bad arguments give exit code 2, which sets them apart from a refused file with exit code 1. A
// good fixture is in place, so the file cannot be the cause of the refusal.
TEST_P(HbaConfArguments, AreRefusedBeforeTheFileIsRead) {
    place("debian-stock.conf");
    Outcome result = run(GetParam().args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_EQ(readText(file_), readText(kData / "debian-stock.conf"));
}

// The quotes around '#com.korvan' are needed: a bare # at the start of a word begins a shell
// comment, and the tool would see neither the name nor anything after it, --file included. The
// word "debuglevel" is refused as a name just as one starting with # is.
INSTANTIATE_TEST_SUITE_P(
    Lines, HbaConfArguments,
    ::testing::Values(BadArguments{"add com.korvan.hbaapi lib/libkorvanhbaapi.so.1", "must be absolute"},
                      BadArguments{"add com.korvan.hbaapi '/usr/lib/lib korvan.so'", "must be absolute and without blanks"},
                      BadArguments{"add 'com korvan' /usr/lib/libkorvanhbaapi.so.1", "must be one word"},
                      BadArguments{"add '#com.korvan' /usr/lib/libkorvanhbaapi.so.1", "cannot be a library name"},
                      BadArguments{"add debuglevel 3", "cannot be a library name"},
                      BadArguments{"add com.korvan.hbaapi", "PATH"},
                      BadArguments{"remove", "NAME"},
                      BadArguments{"rename com.korvan.hbaapi", ""}));

// Needs no fixture, because the version flags are given without a command or a file.
TEST(HbaConfVersion, IsTheToolsOwn) {
    for (const char *flag : {"-V", "--version"}) {
        Outcome run = runCommand(shellQuoted(HBACONF_PATH) + " " + flag);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(run.out.rfind("korvan-hbaconf ", 0), 0u) << run.out;
        // The prefix "korvan-hbaconf " is 15 characters long. From there on, only digits, dots and
        // newlines may follow.
        EXPECT_EQ(run.out.find_first_not_of("0123456789.\n", 15), std::string::npos) << run.out;
    }
}

// --- add: only a shared object of this system's architecture ---

struct Library {
    const char *name;
    std::function<fs::path(const ScratchDir &)> make; // the file to name
    const char *refusal;                              // nullptr: named
};

std::ostream &operator<<(std::ostream &os, const Library &l) { return os << l.name; }

constexpr char kOwnClass = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;

// Our own library with one byte of its ELF header changed.
fs::path patchedLibrary(const ScratchDir &dir, std::size_t offset, char value) {
    std::string bytes = readText(KORVAN_LIBRARY_PATH);
    bytes[offset] = value;
    writeText(dir / "patched.so", bytes);
    return dir / "patched.so";
}

class HbaConfLibraries : public HbaConfTool, public ::testing::WithParamInterface<Library> {};

TEST_P(HbaConfLibraries, AreNamedOnlyWhenLoadableOrForced) {
    place("debian-stock.conf");
    const std::string stock = readText(kData / "debian-stock.conf");
    fs::path library = GetParam().make(dir_);
    std::string args = std::string("add ") + kName + " " + shellQuoted(library.string());
    Outcome result = run(args);
    if (!GetParam().refusal) {
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(readText(file_).find(std::string(kName) + "\t" + library.string()), std::string::npos);
        return;
    }
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find(GetParam().refusal), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("give --force to name it all the same"), std::string::npos) << result.err;
    EXPECT_EQ(readText(file_), stock);
    Outcome forced = run(args + " --force");
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_NE(readText(file_).find(std::string(kName) + "\t" + library.string()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Files, HbaConfLibraries,
    ::testing::Values(
        Library{"OurLibrary", [](const ScratchDir &) { return fs::path(KORVAN_LIBRARY_PATH); }, nullptr},
        Library{"Missing", [](const ScratchDir &dir) { return dir / "gone.so"; }, "No such file or directory"},
        Library{"Directory", [](const ScratchDir &dir) { return dir.path(); }, "is not a regular file"},
        Library{"Text",
                [](const ScratchDir &dir) {
                    writeText(dir / "text.so", "INPUT(-lkorvanhbaapi)\n");
                    return dir / "text.so";
                },
                "is not an ELF file"},
        Library{"ObjectFile", [](const ScratchDir &dir) { return patchedLibrary(dir, 16, ET_REL); },
                "no shared object"},
        Library{"OtherClass",
                [](const ScratchDir &dir) { return patchedLibrary(dir, EI_CLASS, ELFCLASS64 + ELFCLASS32 - kOwnClass); },
                "is a shared object for another architecture"},
        Library{"OtherMachine", [](const ScratchDir &dir) { return patchedLibrary(dir, 18, 0x7f); },
                "is a shared object for another architecture"}),
    [](const auto &info) { return std::string(info.param.name); });

// --- list, and mistyped commands ---

TEST_F(HbaConfTool, ListsTheLibrariesAsTheCommonLibraryReadsThem) {
    writeText(file_, "# comment\ncom.example.one\t/usr/lib/one.so\ndebuglevel 1\n  com.example.two   /usr/lib/two.so\n");
    Outcome listed = run("list");
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.out, "com.example.one\t/usr/lib/one.so\ncom.example.two\t/usr/lib/two.so\n");
    Outcome missing = run("list", dir_ / "none.conf");
    EXPECT_EQ(missing.exitCode, 0) << missing.err;
    EXPECT_EQ(missing.out, "");
    Outcome directory = run("list", dir_.path());
    EXPECT_EQ(directory.exitCode, 1);
    EXPECT_EQ(directory.out, "");
}

TEST_F(HbaConfTool, NamesTheNearestCommandForAMistypedOne) {
    for (const auto &[typed, nearest] : std::vector<std::pair<std::string, std::string>>{
             {"ad com.x /x.so", "add"}, {"remvoe com.x", "remove"}, {"lst", "list"}, {"lsit", "list"}}) {
        Outcome result = run(typed);
        EXPECT_EQ(result.exitCode, 2) << typed;
        EXPECT_EQ(result.out, "") << typed;
        std::string first = typed.substr(0, typed.find(' '));
        EXPECT_NE(result.err.find("korvan-hbaconf: unknown command \"" + first + "\", did you mean \"" + nearest + "\"?"),
                  std::string::npos)
            << typed << ": " << result.err;
    }
    Outcome far = run("frobnicate");
    EXPECT_EQ(far.exitCode, 2);
    EXPECT_NE(far.err.find("korvan-hbaconf: unknown command \"frobnicate\"\n"), std::string::npos) << far.err;
}

} // namespace

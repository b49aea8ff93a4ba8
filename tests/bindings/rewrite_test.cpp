// The rewrite of the configuration file: through the link, under the file
// root, with the old text kept, the mode, owner and extended attributes
// kept, no write through a planted link, no wait on a planted FIFO, links
// followed inside the root only, and concurrent editors serialised.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "bindings/binding_fixture.h"
#include "bindings/config_file.h"
#include "bindings/fault_file_system.h"

namespace korvan::test {
namespace {

namespace fs = std::filesystem;

// Three tables, each holding nothing but its terminator. The tests use it both as the starting
// text and as the expected text after a refused edit, compared byte for byte, so its spacing
// matters.
const std::string kEmptyTables = "char *ravn_fcp_bind_WWNN[] = {0};\nchar *ravn_fcp_bind_WWPN[] = {0};\n"
                                 "char *ravn_fcp_bind_DID[]  = {0};\n";

// Tests of one edit at a time, made through the library's calls and then checked in the files
// under the scratch root. The helpers go through those same calls and do not parse the file
// themselves.
class FileRewrite : public BindingTest {
  protected:
    // Adds one WWPN binding of `target`; returns the status of the call.
    HBA_STATUS addTarget(uint32_t target) {
        Request r(1);
        // Fourteen fixed digits and two from 10 to 99 make the sixteen of a WWN: target 1 gives
        // 2000000000000011, target 29 gives 2000000000000039. Targets 90 apart share a port name,
        // so a test that needs distinct ports must keep its targets within one run of 90.
        setEntry(r[0], HBA_BIND_TO_WWPN, "20000000000000" + std::to_string(10 + target % 90), target);
        return setBindings(r);
    }
    // Asks with room for no entry and takes the count the call leaves in the request. The status
    // is dropped, as a request too small for the bindings is the normal case here.
    std::size_t bindingCount() {
        Request r(0);
        getBindings(r);
        return r.size();
    }
};

TEST_F(FileRewrite, KeepsTheLinkAndTheOldText) {
    root_.writeConfig(kEmptyTables);
    startAdapter(0);
    ASSERT_EQ(addTarget(1), HBA_STATUS_OK);
    // The second add tells the two files apart: the old text must then be the result of the first
    // add, with target 1 and without target 2, and not the empty tables from the start.
    ASSERT_EQ(addTarget(2), HBA_STATUS_OK);
    EXPECT_TRUE(fs::is_symlink(root_.path("/etc/ravn.conf")));
    // The text of the link is compared, not just its being a link, so replacing it by one that
    // leads to the same file in another way would be noticed.
    EXPECT_EQ(fs::read_symlink(root_.path("/etc/ravn.conf")), "drivers/ravn.conf");
    EXPECT_EQ(bindingCount(), 2u);
    std::string old = root_.fileText("/etc/drivers/ravn.conf.old");
    EXPECT_NE(old.find(":ravn0t1"), std::string::npos);
    EXPECT_EQ(old.find(":ravn0t2"), std::string::npos);
    EXPECT_FALSE(fs::exists(root_.path("/etc/drivers/ravn.conf.tmp")));
}

// The old text is the old file itself under a second name, not a copy.
TEST_F(FileRewrite, TheOldNameIsTheOldFile) {
    root_.writeConfig(kEmptyTables);
    startAdapter(0);
    struct stat before {}, old {};
    // Taken before the edit, since afterwards this name belongs to a new file. Equal inode numbers
    // then show that the kept name leads to the same file; a copy would have a number of its own.
    ASSERT_EQ(stat(root_.path("/etc/drivers/ravn.conf").c_str(), &before), 0);
    ASSERT_EQ(addTarget(1), HBA_STATUS_OK);
    ASSERT_EQ(stat(root_.path("/etc/drivers/ravn.conf.old").c_str(), &old), 0);
    EXPECT_EQ(old.st_ino, before.st_ino);
}

// The new text reaches the disk before its rename, the rename after it.
TEST_F(FileRewrite, SyncsTheNewTextBeforeTheRenameAndItsDirectoryAfter) {
    root_.writeConfig(kEmptyTables);
    startAdapter(0);
    FaultFileSystem counting(cfg::realFileSystem());
    // Filled in by the hook at the moment of the rename. The total alone could not tell one sync
    // on each side of the rename from two before it.
    std::size_t syncsBeforeRename = 0;
    counting.before(FaultFileSystem::Call::Rename,
                    [&] { syncsBeforeRename = counting.calls(FaultFileSystem::Call::Sync); });
    // Declared after the file system it installs, so it is destroyed first and the library is not
    // left with a file system that has gone. The other tests keep the same order.
    UsingFileSystem use(counting);
    ASSERT_EQ(addTarget(1), HBA_STATUS_OK);
    EXPECT_EQ(syncsBeforeRename, 1u);
    // Two in all, one of them before the rename, leaves one after it: that of the directory,
    // without which the new name might not survive a power cut.
    EXPECT_EQ(counting.calls(FaultFileSystem::Call::Sync), 2u);
}

// A file system that takes no byte fails the edit; it does not spin.
TEST_F(FileRewrite, AWriteThatTakesNothingFailsWithTheFileUnchanged) {
    root_.writeConfig(kEmptyTables);
    startAdapter(0);
    FaultFileSystem stuck(cfg::realFileSystem());
    // A write that reports no progress is not an error by itself, so a loop that just retries
    // until the text is out would never end, and this test would hang instead of failing.
    stuck.writeNothing();
    UsingFileSystem use(stuck);
    EXPECT_EQ(addTarget(1), HBA_STATUS_ERROR);
    EXPECT_EQ(text(), kEmptyTables);
    EXPECT_FALSE(fs::exists(root_.path("/etc/drivers/ravn.conf.tmp")));
}

// Writes cut short anywhere, across the most parts one write takes, still
// write the whole new text: a removal that leaves every other line of a long
// table writes more pieces than one write takes, a few bytes at a time.
TEST_F(FileRewrite, ShortWritesWriteTheWholeText) {
    // The lines alternate between instances 0 and 1: i = 0 gives 2000000000000100:ravn0t0 and i =
    // 901 gives 2000000000000101:ravn1t151. Removing the bindings of instance 0 therefore drops
    // every other line, and the kept text falls into some 1500 separate pieces.
    std::string lines = "char *ravn_fcp_bind_WWPN[]= {";
    for (int i = 0; i < 3000; ++i)
        lines += "                             \"2000000000000" + std::to_string(100 + i % 900) + ":ravn" +
                 std::to_string(i % 2) + "t" + std::to_string(i % 250) + "\",\n";
    lines += "                            0};\n";
    root_.writeConfig(lines);
    startAdapter(0);
    ASSERT_EQ(removeAll(), HBA_STATUS_OK);
    // The result of an unhindered removal is the reference for the hindered one. The size check
    // below makes sure that the removal took something out, as otherwise the two runs could agree
    // without a rewrite worth testing.
    const std::string whole = text();
    ASSERT_LT(whole.size(), lines.size());
    // Puts the long table back, so that the second removal starts from the same text as the first.
    root_.writeConfig(lines);
    FaultFileSystem cut(cfg::realFileSystem());
    cut.writeAtMost(7);
    UsingFileSystem use(cut);
    ASSERT_EQ(removeAll(), HBA_STATUS_OK);
    EXPECT_EQ(text(), whole);
    // At 7 bytes a call, a text of 700 bytes needs at least 100 calls. The count shows that the
    // limit was really in force during the edit.
    EXPECT_GT(cut.calls(FaultFileSystem::Call::Write), whole.size() / 7);
}

// A link planted at the temporary name between its removal and its
// creation is never written through.
TEST_F(FileRewrite, ALinkPlantedAfterTheTemporaryNameWasClearedIsNotWrittenThrough) {
    root_.writeConfig(kEmptyTables);
    fs::path victim = root_.path("/etc/victim");
    root_.writeFile("/etc/victim", "precious\n");
    startAdapter(0);
    FaultFileSystem planting(cfg::realFileSystem());
    // The hook on Open is set from inside the hook on Unlink, so opens made earlier in the edit,
    // before the temporary name is cleared, do not set it off. The link then appears in the gap
    // between the two calls.
    planting.before(FaultFileSystem::Call::Unlink, [&] {
        planting.before(FaultFileSystem::Call::Open,
                        [&] { fs::create_symlink(victim, root_.path("/etc/drivers/ravn.conf.tmp")); });
    });
    UsingFileSystem use(planting);
    // The edit gives up when the name is taken again. Both files are checked below: the one the
    // link leads to, and the configuration itself.
    EXPECT_EQ(addTarget(1), HBA_STATUS_ERROR);
    EXPECT_EQ(readText(victim), "precious\n");
    EXPECT_EQ(text(), kEmptyTables);
}

// A file larger than the engine takes is refused, not read.
TEST_F(FileRewrite, AFileOverTheLargestTakenIsRefused) {
    root_.writeConfig(kEmptyTables);
    fs::path file = root_.path("/etc/drivers/ravn.conf");
    // Grows the file with zero bytes to one byte over the limit, the smallest size that must be
    // refused. Its size is compared afterwards, which avoids reading so large a text.
    fs::resize_file(file, cfg::kMaxConfigSize + 1);
    startAdapter(0);
    EXPECT_EQ(addTarget(1), HBA_STATUS_ERROR);
    EXPECT_EQ(fs::file_size(file), cfg::kMaxConfigSize + 1);
    // Reads have to keep to the limit as well as edits.
    Request r(4);
    EXPECT_EQ(getBindings(r), HBA_STATUS_ERROR);
}

// The link says /opt/ravn/ravn.conf, which for the library means that path below the scratch root
// and not the one of the machine running the test. The old text must appear beside the file
// reached, not beside the link.
TEST_F(FileRewrite, AnAbsoluteLinkTargetIsTakenUnderTheRoot) {
    root_.writeConfig(kEmptyTables, "/opt/ravn/ravn.conf");
    startAdapter(0);
    ASSERT_EQ(addTarget(1), HBA_STATUS_OK);
    EXPECT_NE(root_.fileText("/opt/ravn/ravn.conf").find(":ravn0t1"), std::string::npos);
    EXPECT_EQ(root_.fileText("/opt/ravn/ravn.conf.old"), kEmptyTables);
    EXPECT_EQ(bindingCount(), 1u);
}

TEST_F(FileRewrite, KeepsTheModeAndTheOwner) {
    root_.writeConfig(kEmptyTables);
    fs::path file = root_.path("/etc/drivers/ravn.conf");
    // A mode unlike the 0644 a new file gets under the common umask of 022, so a rewrite that left
    // the mode to chance would show.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    bool root = geteuid() == 0;
    // Giving a file away needs privilege, so the owner and group are set and checked only when the
    // test runs as root. The mode is checked in both cases.
    if (root) {
        ASSERT_EQ(chown(file.c_str(), 1234, 5678), 0);
    }
    startAdapter(0);
    ASSERT_EQ(addTarget(1), HBA_STATUS_OK);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask drops the file type, which st_mode carries beside the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 1234u) << "owner";
        EXPECT_EQ(st.st_gid, 5678u) << "group";
    }
}

TEST_F(FileRewrite, KeepsTheSetIdAndStickyBits) {
    root_.writeConfig(kEmptyTables);
    fs::path file = root_.path("/etc/drivers/ravn.conf");
    ASSERT_EQ(chmod(file.c_str(), 07640), 0);
    struct stat st {};
    // Read back because chmod may succeed and still drop the set-group-ID bit, when the file's
    // group is not one of the caller's. The test is skipped then, as there would be nothing to
    // keep.
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    if ((st.st_mode & 07777) != 07640)
        GTEST_SKIP() << "this file system does not keep the set-ID bits for us";
    startAdapter(0);
    // On Linux a write by an unprivileged process clears the set-user-ID bit. An edit that set the
    // mode first and wrote the text afterwards would fail this test when run as an ordinary user.
    ASSERT_EQ(addTarget(1), HBA_STATUS_OK);
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 07640u);
}

// Here the link stands before the edit begins, so clearing the temporary name removes it and the
// edit succeeds. A link that appears after the clearing makes the edit fail instead.
TEST_F(FileRewrite, ALinkPlantedAtTheTemporaryNameIsNotWrittenThrough) {
    root_.writeConfig(kEmptyTables);
    fs::path victim = root_.path("/etc/victim");
    root_.writeFile("/etc/victim", "precious\n");
    fs::create_symlink(victim, root_.path("/etc/drivers/ravn.conf.tmp"));
    startAdapter(0);
    ASSERT_EQ(addTarget(1), HBA_STATUS_OK);
    EXPECT_EQ(readText(victim), "precious\n");
    EXPECT_EQ(bindingCount(), 1u);
}

TEST_F(FileRewrite, ATemporaryNameThatCannotBeTakenFailsWithTheFileUnchanged) {
    root_.writeConfig(kEmptyTables);
    // Writing a file below the temporary name makes that name a directory with something in it,
    // which can be neither unlinked nor replaced by a file.
    root_.writeFile("/etc/drivers/ravn.conf.tmp/occupied", "x");
    startAdapter(0);
    EXPECT_EQ(addTarget(1), HBA_STATUS_ERROR);
    EXPECT_EQ(text(), kEmptyTables);
    // The other editing calls rewrite the file by way of the same temporary name and must fail
    // alike, with the text as it was.
    EXPECT_EQ(removeAll(), HBA_STATUS_ERROR);
    EXPECT_EQ(setSupport(HBA_CAN_BIND_TO_WWPN), HBA_STATUS_ERROR);
    EXPECT_EQ(text(), kEmptyTables);
}

TEST_F(FileRewrite, AnOldNameThatCannotBeTakenFailsWithTheFileUnchanged) {
    root_.writeConfig(kEmptyTables);
    // A directory that is not empty stands where the old text should be kept. No edit may go ahead
    // without keeping the old text, so this one fails.
    root_.writeFile("/etc/drivers/ravn.conf.old/occupied", "x");
    startAdapter(0);
    EXPECT_EQ(addTarget(1), HBA_STATUS_ERROR);
    EXPECT_EQ(text(), kEmptyTables);
    // The failed edit must also take its own temporary file away.
    EXPECT_FALSE(fs::exists(root_.path("/etc/drivers/ravn.conf.tmp")));
}

TEST_F(FileRewrite, ADanglingOrOverlongLinkFails) {
    // The adapter starts with no configuration in place: the file is needed by the binding calls,
    // not by the start.
    startAdapter(0);
    fs::create_symlink("drivers/missing.conf", root_.path("/etc/ravn.conf"));
    EXPECT_EQ(removeAll(), HBA_STATUS_ERROR);
    fs::remove(root_.path("/etc/ravn.conf"));
    // 240 + 1 + 20 = 261 characters, over the limit of 255 for the whole target, while each part
    // is short enough to be a valid name. The file therefore exists and the system can follow the
    // link; the library refuses it for its length alone.
    root_.writeConfig(kEmptyTables, std::string(240, 'd') + "/" + std::string(20, 'f'));
    EXPECT_EQ(removeAll(), HBA_STATUS_ERROR);
    EXPECT_EQ(text(), kEmptyTables);
}

// Link targets at the edges of what is taken: a regular file is no
// directory, not even for "." or ".."; 255 characters are taken, 256 not.
struct LinkTarget {
    const char *name;
    std::string target;
    // Whether an edit through this link completes; if not, it must fail with the file as it was.
    bool taken;
};

// GoogleTest finds this by the type of the parameter and prints the name in its messages, instead
// of a dump of the bytes of the struct. The other parameter types here have one for the same
// reason.
void PrintTo(const LinkTarget &t, std::ostream *os) { *os << t.name; }

// The fixture is not itself parameterised, so the parameter comes in through a second base.
class LinkTargets : public FileRewrite, public ::testing::WithParamInterface<LinkTarget> {};

TEST_P(LinkTargets, AreTakenOrRefusedWithTheFileUnchanged) {
    // Makes the file together with the usual link; the link is then replaced by the one under
    // test, and the file stays where it is.
    root_.writeConfig(kEmptyTables);
    fs::remove(root_.path("/etc/ravn.conf"));
    fs::create_symlink(GetParam().target, root_.path("/etc/ravn.conf"));
    startAdapter(0);
    EXPECT_EQ(addTarget(1), GetParam().taken ? HBA_STATUS_OK : HBA_STATUS_ERROR);
    // Reads the file by its own name, since the link may not lead anywhere. One comparison serves
    // both cases: the text must have changed if the target is taken and must be the same if it is
    // refused.
    EXPECT_EQ(root_.fileText("/etc/drivers/ravn.conf") == kEmptyTables, !GetParam().taken);
}

// "drivers/" and "ravn.conf" with "./" between them, to the length wanted.
std::string targetOfLength(std::size_t length) {
    // For 255 the loop stops at 246 characters, and the 9 of the file name complete the length.
    // For 256 it also stops at 246, which leaves one character to fill. Lengths below 17 give the
    // plain 17 characters of "drivers/ravn.conf".
    std::string target = "drivers/";
    while (target.size() + 2 + std::string_view("ravn.conf").size() <= length)
        target += "./";
    // A "./" would be one character too many here. A second slash fills the gap and changes
    // nothing in the path, as repeated slashes count as one.
    if (target.size() + std::string_view("ravn.conf").size() < length)
        target += '/';
    return target + "ravn.conf";
}

// The target with ".." would come out as drivers/ravn.conf if the names were merely cancelled
// against each other. It must be refused, because the step before the ".." is a file and cannot be
// entered.
INSTANTIATE_TEST_SUITE_P(Targets, LinkTargets,
                         ::testing::Values(LinkTarget{"through_a_file_then_dot", "drivers/ravn.conf/.", false},
                                           LinkTarget{"through_a_file_then_dotdot", "drivers/ravn.conf/../ravn.conf",
                                                      false},
                                           LinkTarget{"of_255_characters", targetOfLength(255), true},
                                           LinkTarget{"of_256_characters", targetOfLength(256), false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The kernel follows 40 links in one path and no more; so does the engine.
TEST_F(FileRewrite, FollowsAChainOf40LinksAndNot41) {
    root_.writeConfig(kEmptyTables);
    fs::remove(root_.path("/etc/ravn.conf"));
    fs::create_symlink("chain/1", root_.path("/etc/ravn.conf"));
    for (int length : {40, 41}) {
        // The chain is built anew for each length, because its last link moves: chain/39 leads to
        // the file when the length is 40, but to chain/40 when it is 41.
        fs::remove_all(root_.path("/etc/chain"));
        fs::create_directories(root_.path("/etc/chain"));
        // /etc/ravn.conf is the first link, chain/1 .. chain/(length-1) the rest.
        for (int i = 1; i < length; ++i)
            fs::create_symlink(i + 1 < length ? std::to_string(i + 1) : "../drivers/ravn.conf",
                               root_.path("/etc/chain/" + std::to_string(i)));
        // Once is enough, and the shorter chain comes first so that the adapter starts with a
        // configuration that can be reached.
        if (length == 40)
            startAdapter(0);
        // Opens the same path through the system, so the library's limit is compared with the
        // kernel's own answer. The kernel also counts links in the path of the scratch directory,
        // so one there would upset the case of 40.
        EXPECT_EQ(std::ifstream(root_.path("/etc/ravn.conf")).good(), length <= 40) << "the kernel, " << length;
        EXPECT_EQ(addTarget(static_cast<uint32_t>(length)), length > 40 ? HBA_STATUS_ERROR : HBA_STATUS_OK) << length;
    }
}

TEST_F(FileRewrite, ConcurrentEditorsLoseNoChange) {
    root_.writeConfig(kEmptyTables);
    startAdapter(0);
    // Thirty edits with targets 0 to 29, which addTarget turns into thirty different port names.
    // No edit can be refused as a duplicate of another, so a smaller count at the end means a lost
    // change.
    constexpr int kThreads = 6, kEach = 5;
    std::vector<std::thread> editors;
    // 99 is a filler that no edit should leave in place. Each thread writes to its own slots, as
    // thread 2 does to 10 through 14, so the vector needs no lock; it is read after the joins.
    std::vector<HBA_STATUS> results(kThreads * kEach, 99);
    for (int t = 0; t < kThreads; ++t)
        editors.emplace_back([&, t] {
            // Two editors that read the same text and then both replaced the file would drop one
            // of the changes. Reading, changing and replacing must happen under one lock, and as
            // the editors are threads of one process, a lock that belongs to the whole process
            // would not be enough by itself.
            for (int i = 0; i < kEach; ++i)
                results[t * kEach + i] = addTarget(static_cast<uint32_t>(t * kEach + i));
        });
    for (auto &e : editors)
        e.join();
    for (auto r : results)
        EXPECT_EQ(r, HBA_STATUS_OK);
    EXPECT_EQ(bindingCount(), static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(BindingTest, NewerDriversAreNotSupportedAndTheFileIsUntouched) {
    root_.writeConfig(kEmptyTables);
    // The second argument is the driver version the adapter reports. Everything else is in order,
    // down to the entry in the request, so the refusals below come from the version.
    startAdapter(0, "8.0.16");
    HBA_BIND_CAPABILITY flags = 0;
    Request r(1);
    setEntry(r[0], HBA_BIND_TO_WWPN, "2000000000000001", 1);
    EXPECT_EQ(getCapability(flags), HBA_STATUS_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(getSupport(flags), HBA_STATUS_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(setSupport(0), HBA_STATUS_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(getBindings(r), HBA_STATUS_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(setBindings(r), HBA_STATUS_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(removeBindings(r), HBA_STATUS_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(removeAll(), HBA_STATUS_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(text(), kEmptyTables);
    // An edit keeps the old text under this name, so its absence shows that no rewrite took place,
    // not even one that gave back the same text.
    EXPECT_FALSE(fs::exists(root_.path("/etc/drivers/ravn.conf.old")));
}

TEST_F(BindingTest, AHandleThatFailsIsAnIllegalIndex) {
    root_.writeConfig(kEmptyTables);
    startAdapter(0);
    // The calls below go on using the closed handle. The configuration is in order, so the status
    // has to come from the handle, and it must be the same for reads and edits.
    KORVAN_CloseAdapter(handle_);
    HBA_BIND_CAPABILITY flags = 0;
    Request r(1);
    EXPECT_EQ(getCapability(flags), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(getSupport(flags), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(setSupport(0), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(getBindings(r), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(setBindings(r), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(removeBindings(r), HBA_STATUS_ERROR_ILLEGAL_INDEX);
    EXPECT_EQ(removeAll(), HBA_STATUS_ERROR_ILLEGAL_INDEX);
}

TEST_F(BindingTest, NullRecordsAreRefused) {
    root_.writeConfig(kEmptyTables);
    startAdapter(0);
    // The entry points are called directly because the helpers of the fixture take references and
    // cannot pass a null record. Setting the support and removing all bindings take no record and
    // are not tried here.
    EXPECT_EQ(api_.GetBindingCapabilityHandler(handle_, port_, nullptr), HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(api_.GetBindingSupportHandler(handle_, port_, nullptr), HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(api_.GetPersistentBindingV2Handler(handle_, port_, nullptr), HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(api_.SetPersistentBindingV2Handler(handle_, port_, nullptr), HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(api_.RemovePersistentBindingHandler(handle_, port_, nullptr), HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(text(), kEmptyTables);
}

} // namespace
} // namespace korvan::test

namespace korvan::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The empty tables with two sets of settings: those named for instance 0, which the adapter's
// edits change, and the general ones, which must come through as they are.
const std::string kTables = "char *ravn_fcp_bind_WWNN[] = {0};\nchar *ravn_fcp_bind_WWPN[] = {0};\n"
                            "char *ravn_fcp_bind_DID[]  = {0};\nint ravn0_fcp_bind_method = 2;\nint ravn0_automap = 0;\n"
                            "int ravn_fcp_bind_method = 2;\nint ravn_automap = 0;\n";

// Every operation of the file, by the status it gives when the file cannot
// be read or rewritten and the one it gives when all is well.
struct Operation {
    const char *name;
    // Tells which expectation of a FifoPlace applies to the operation: editsFail if set, readsFail
    // if not.
    bool edits;
    // The functions in the table cast `t` down to FileOperations without a check, so they may be
    // run only on an object of that class or of one derived from it.
    HBA_STATUS (*run)(BindingTest &t);
};

// Each operation with its arguments fixed, so that a test can go through them in a loop, by table
// or by member pointer. They are public because the functions in kOperations call them from
// outside the class.
class FileOperations : public BindingTest {
  public:
    HBA_STATUS add() {
        Request r(1);
        setEntry(r[0], HBA_BIND_TO_WWPN, "2000000000000001", 1);
        return setBindings(r);
    }
    // Names the same port and target as add(), so it undoes exactly that binding.
    HBA_STATUS remove() {
        Request r(1);
        setEntry(r[0], HBA_BIND_TO_WWPN, "2000000000000001", 1);
        return removeBindings(r);
    }
    HBA_STATUS read() {
        Request r(4);
        return getBindings(r);
    }
    HBA_STATUS readSupport() {
        HBA_BIND_CAPABILITY flags = 0;
        return getSupport(flags);
    }
    HBA_STATUS writeSupport() { return setSupport(HBA_CAN_BIND_TO_WWNN); }
    HBA_STATUS all() { return removeAll(); }
};

// The order matters where a test runs the table on one file: the add comes before the removal,
// which then has a binding to take out.
const Operation kOperations[] = {
    {"read", false, [](BindingTest &t) { return static_cast<FileOperations &>(t).read(); }},
    {"read_support", false, [](BindingTest &t) { return static_cast<FileOperations &>(t).readSupport(); }},
    {"add", true, [](BindingTest &t) { return static_cast<FileOperations &>(t).add(); }},
    {"remove", true, [](BindingTest &t) { return static_cast<FileOperations &>(t).remove(); }},
    {"remove_all", true, [](BindingTest &t) { return static_cast<FileOperations &>(t).all(); }},
    {"set_support", true, [](BindingTest &t) { return static_cast<FileOperations &>(t).writeSupport(); }},
};

// Runs `call`. Should it wait on the FIFO `fifo` (an open that waits for
// the other end), the FIFO is opened from here after a while, which lets it
// go on; the answer is whether that was needed.
template <typename Call> bool waitsOnFifo(const fs::path &fifo, Call &&call) {
    // Shared by two threads, hence atomic: `done` is set by the caller and read by the watchdog,
    // `released` goes the other way.
    std::atomic<bool> done{false}, released{false};
    std::thread watchdog([&] {
        // Up to 400 waits of 5 ms give the call about two seconds, and the loop ends early once it
        // is done. A call still running after that is taken to be waiting on the FIFO.
        for (int i = 0; i < 400 && !done; ++i)
            std::this_thread::sleep_for(5ms);
        while (!done) {
            // Opening for both reading and writing does not wait on Linux, and it supplies
            // whichever end the blocked open lacks. The loop repeats this until the call returns,
            // since one operation may open the FIFO more than once.
            int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
            if (fd >= 0) {
                released = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(20ms);
        }
    });
    call();
    done = true;
    // The join has to come before `released` is read, or the watchdog could still be about to set
    // it.
    watchdog.join();
    return released;
}

// Where a FIFO stands in place of a file the operations open.
struct FifoPlace {
    const char *name;
    const char *path;          // the FIFO, under the root
    bool readsFail, editsFail; // else the operation completes
};

void PrintTo(const FifoPlace &p, std::ostream *os) { *os << p.name; }

class SpecialFiles : public FileOperations, public ::testing::WithParamInterface<FifoPlace> {};

TEST_P(SpecialFiles, AFifoBlocksNoOperation) {
    const FifoPlace &place = GetParam();
    root_.writeConfig(kTables);
    fs::path fifo = root_.path(place.path);
    // Some places hold a file or link by now and others nothing yet; removing a name that does not
    // exist is no error.
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    startAdapter(0);
    for (const Operation &op : kOperations) {
        SCOPED_TRACE(op.name);
        // A value of its own, so that a status the operation never set is not mistaken for one it
        // gave.
        HBA_STATUS status = 99;
        EXPECT_FALSE(waitsOnFifo(fifo, [&] { status = op.run(*this); })) << "waited on the FIFO";
        bool fails = op.edits ? place.editsFail : place.readsFail;
        // Only the general error counts as a failure to handle the file, and the two sides must
        // agree in both directions.
        EXPECT_EQ(status == HBA_STATUS_ERROR, fails) << status;
    }
    EXPECT_EQ(fs::is_fifo(fifo), place.editsFail); // an edit replaces one at a name it makes
}

// A FIFO at the lock name stops the edits but not the reads, which give their answer without a
// usable lock. At the temporary and old names the first edit puts an ordinary file or nothing in
// its place, so the later operations of that run no longer meet a FIFO.
INSTANTIATE_TEST_SUITE_P(Places, SpecialFiles,
                         ::testing::Values(FifoPlace{"lock", "/etc/ravn.conf.lock", false, true},
                                           FifoPlace{"link", "/etc/ravn.conf", true, true},
                                           FifoPlace{"target", "/etc/drivers/ravn.conf", true, true},
                                           FifoPlace{"temporary", "/etc/drivers/ravn.conf.tmp", false, false},
                                           FifoPlace{"old", "/etc/drivers/ravn.conf.old", false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FileOperations, ADirectoryAtTheLockNameIsNoLock) {
    root_.writeConfig(kTables);
    fs::create_directories(root_.path("/etc/ravn.conf.lock"));
    startAdapter(0);
    EXPECT_EQ(add(), HBA_STATUS_ERROR);
    EXPECT_EQ(text(), kTables);
    // The read still completes: the configuration itself is intact, and what stands at the lock
    // name matters to edits alone.
    EXPECT_EQ(read(), HBA_STATUS_OK);
}

// Links that lead out of the file root from /etc/ravn.conf, each in its own
// way; resolved the way the system resolves them for a process whose root is
// the file root, each reaches `confined` inside it.
struct Escape {
    const char *name;
    std::vector<std::pair<std::string, std::string>> links; // link (under the root) -> target
    std::string confined;                                   // the file reached, under the root
};

void PrintTo(const Escape &e, std::ostream *os) { *os << e.name; }

class LinksOutOfTheRoot : public FileOperations, public ::testing::WithParamInterface<Escape> {
  protected:
    // The root the library is given lies inside the test's own, so that a
    // file just outside it can be watched.
    void SetUp() override {
        // The fixture has to make its scratch root before a path inside it can be named. The
        // variable is set here, ahead of the test body, so that the adapter starts with the inner
        // root; the last argument lets it replace an earlier value.
        FileOperations::SetUp();
        setenv("KORVAN_ROOT", root_.path("/inner").c_str(), 1);
    }
    // The strings are joined before the path is made. Joining with the path operator would drop
    // the root, because an absolute right side replaces the left one.
    fs::path inner(const std::string &systemPath) const { return root_.path("/inner" + systemPath); }
};

TEST_P(LinksOutOfTheRoot, AreFollowedInsideIt) {
    const Escape &escape = GetParam();
    // Stands just outside the library's root and holds valid tables, so an edit that got out would
    // succeed on it and be seen as a changed text or a new .old file, rather than fail unnoticed.
    root_.writeFile("/victim.conf", kTables);
    fs::create_directories(inner("/etc"));
    fs::create_directories(inner(escape.confined).parent_path());
    writeText(inner(escape.confined), kTables);
    for (const auto &[link, target] : escape.links) {
        fs::create_directories(inner(link).parent_path());
        fs::create_symlink(target, inner(link));
    }
    startAdapter(0);
    ASSERT_EQ(add(), HBA_STATUS_OK);
    EXPECT_EQ(readText(root_.path("/victim.conf")), kTables);
    EXPECT_FALSE(fs::exists(root_.path("/victim.conf.old")));
    EXPECT_NE(readText(inner(escape.confined)).find(":ravn0t1"), std::string::npos);
    // The read must reach the same file as the edit did, and so find the one binding just added.
    Request r(2);
    EXPECT_EQ(getBindings(r), HBA_STATUS_OK);
    EXPECT_EQ(r.size(), 1u);
}

// In the first case the link lies in /etc: one ".." leads to the root and the second stays there,
// which gives /victim.conf inside. Followed by the machine's own rules, the same link would climb
// from inner/etc out of inner and end at the watched file.
std::vector<Escape> escapes() {
    // If the scratch directories are made in /tmp, this is /tmp. The link /etc/top then names a
    // directory that really exists on the machine, yet the file reached must be /tmp/victim.conf
    // below the inner root.
    std::string outside = ScratchDir().path().parent_path().string(); // a real directory outside the root
    return {
        {"relative_above_the_root", {{"/etc/ravn.conf", "../../victim.conf"}}, "/victim.conf"},
        {"absolute_above_the_root", {{"/etc/ravn.conf", "/../victim.conf"}}, "/victim.conf"},
        {"through_a_linked_directory", {{"/etc/ravn.conf", "up/victim.conf"}, {"/etc/up", "../.."}}, "/victim.conf"},
        {"second_link_of_a_chain",
         {{"/etc/ravn.conf", "drivers/ravn.conf"}, {"/etc/drivers/ravn.conf", "../../../victim.conf"}},
         "/victim.conf"},
        {"absolute_linked_directory", {{"/etc/ravn.conf", "top/victim.conf"}, {"/etc/top", outside}},
         outside + "/victim.conf"},
    };
}

INSTANTIATE_TEST_SUITE_P(Links, LinksOutOfTheRoot, ::testing::ValuesIn(escapes()),
                         [](const auto &info) { return std::string(info.param.name); });

// Chains of links to the configuration: every edit writes the file at the
// end of the chain, keeps its old text beside it, and leaves the links.
struct Chain {
    const char *name;
    std::vector<std::pair<std::string, std::string>> links; // link -> target, /etc/ravn.conf first
    std::string file;                                       // the end of the chain
};

void PrintTo(const Chain &c, std::ostream *os) { *os << c.name; }

// Runs the edits one after another on the same chain, so that each starts from what the one before
// it left.
class LinkChains : public FileOperations, public ::testing::WithParamInterface<Chain> {};

TEST_P(LinkChains, EveryEditWritesTheLastFile) {
    const Chain &chain = GetParam();
    root_.writeFile(chain.file, kTables);
    for (const auto &[link, target] : chain.links) {
        fs::create_directories(root_.path(link).parent_path());
        fs::create_symlink(target, root_.path(link));
    }
    startAdapter(0);
    // The text the next edit will find, and so the one it must keep as the old text.
    std::string before = kTables;
    for (auto edit : {&FileOperations::add, &FileOperations::writeSupport, &FileOperations::remove, &FileOperations::all}) {
        ASSERT_EQ((this->*edit)(), HBA_STATUS_OK);
        for (const auto &[link, target] : chain.links) {
            ASSERT_TRUE(fs::is_symlink(root_.path(link))) << link;
            EXPECT_EQ(fs::read_symlink(root_.path(link)), target) << link;
            // The old text belongs beside the file at the end of the chain. One beside a link
            // would mean that the edit had stopped following too early.
            EXPECT_FALSE(fs::exists(root_.path(link + ".old")));
        }
        // The last edit, removing all bindings, finds none left, as the removal before it took the
        // only one. It must still rewrite the file: had it not, the .old file would hold the text
        // with the binding in it.
        EXPECT_EQ(root_.fileText(chain.file + ".old"), before);
        before = root_.fileText(chain.file);
    }
    // The tables are back to their first form, byte for byte. What remains of the four edits is
    // the method of instance 0, which writeSupport() changed from 2 to 1; the general settings are
    // as they were.
    EXPECT_EQ(before, "char *ravn_fcp_bind_WWNN[] = {0};\nchar *ravn_fcp_bind_WWPN[] = {0};\n"
                      "char *ravn_fcp_bind_DID[]  = {0};\nint ravn0_fcp_bind_method = 1;\nint ravn0_automap = 0;\n"
                      "int ravn_fcp_bind_method = 2;\nint ravn_automap = 0;\n");
}

// A relative target counts from the directory of the link that holds it. In the second chain
// v2/ravn.conf is found in /opt/ravn, where the third link lies, and not in /etc, where the chain
// began.
INSTANTIATE_TEST_SUITE_P(
    Chains, LinkChains,
    ::testing::Values(Chain{"two_relative_links",
                            {{"/etc/ravn.conf", "drivers/ravn.conf"}, {"/etc/drivers/ravn.conf", "../real/ravn.conf"}},
                            "/etc/real/ravn.conf"},
                      Chain{"an_absolute_link_in_the_middle",
                            {{"/etc/ravn.conf", "drivers/ravn.conf"},
                             {"/etc/drivers/ravn.conf", "/opt/ravn/current.conf"},
                             {"/opt/ravn/current.conf", "v2/ravn.conf"}},
                            "/opt/ravn/v2/ravn.conf"},
                      Chain{"a_linked_directory",
                            {{"/etc/ravn.conf", "drivers/ravn.conf"}, {"/etc/drivers", "/var/lib/ravn"}},
                            "/var/lib/ravn/ravn.conf"}),
    [](const auto &info) { return std::string(info.param.name); });

// The extended attributes of a file, by name.
std::map<std::string, std::string> attributesOf(const fs::path &file) {
    std::map<std::string, std::string> out;
    std::string names(4096, '\0');
    ssize_t n = listxattr(file.c_str(), names.data(), names.size());
    // The names come one after another, each ended by a zero byte. A failed listing gives a
    // negative length, which the first test catches before the cast, and the map stays empty.
    for (std::size_t at = 0; n > 0 && at < static_cast<std::size_t>(n);) {
        std::string name(names.data() + at);
        std::string value(4096, '\0');
        ssize_t size = getxattr(file.c_str(), name.c_str(), value.data(), value.size());
        // An attribute whose value cannot be read is kept with an empty value, so its name still
        // takes part in the comparison.
        out[name] = value.substr(0, size < 0 ? 0 : static_cast<std::size_t>(size));
        // Steps over the name and its zero byte: after user.korvan, with 11 characters, the next
        // name starts 12 bytes on.
        at += name.size() + 1;
    }
    return out;
}

// An access list (or a directory's default one) giving user 1234 read
// access beside the owner, the group and the others.
std::string accessList() {
    // Two fields of 2 bytes and one of 4 make 8 bytes without padding, so the entries can be
    // appended as they lie in memory. With the version in front the list has 4 + 5 * 8 = 44 bytes.
    struct Entry {
        uint16_t tag, perm;
        uint32_t id;
    };
    constexpr uint32_t kNone = 0xFFFFFFFF;
    const Entry entries[] = {{0x01, 6, kNone}, {0x02, 4, 1234}, {0x04, 4, kNone}, {0x10, 4, kNone}, {0x20, 4, kNone}};
    uint32_t version = 2;
    std::string list(reinterpret_cast<const char *>(&version), sizeof version);
    for (const auto &e : entries)
        list.append(reinterpret_cast<const char *>(&e), sizeof e);
    return list;
}

TEST_F(FileOperations, EveryEditKeepsTheExtendedAttributes) {
    root_.writeConfig(kTables);
    fs::path file = root_.path("/etc/drivers/ravn.conf");
    // The user attribute is the one the test cannot do without. The access list and the security
    // attribute are tried as well, but may be refused by the file system or for want of privilege,
    // and the test then goes on without them.
    if (setxattr(file.c_str(), "user.korvan", "kept", 4, 0) != 0)
        GTEST_SKIP() << "the file system of " << file << " keeps no user attributes: " << std::strerror(errno);
    std::string acl = accessList();
    bool withAcl = setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    bool withLabel = setxattr(file.c_str(), "security.korvan", "label", 5, 0) == 0;
    auto before = attributesOf(file);
    // Without this, two empty maps would compare equal and the test would pass with no attribute
    // looked at.
    ASSERT_EQ(before.count("user.korvan"), 1u);
    startAdapter(0);
    for (auto edit : {&FileOperations::add, &FileOperations::writeSupport, &FileOperations::remove, &FileOperations::all}) {
        // Each edit puts a new file in place of the old one, so the attributes have to be carried
        // over every time; checking after each edit shows which one lost them.
        ASSERT_EQ((this->*edit)(), HBA_STATUS_OK);
        EXPECT_EQ(attributesOf(file), before);
    }
    if (!withAcl)
        std::cout << "no access lists on this file system: user attributes tested alone\n";
    if (!withLabel)
        std::cout << "no security attributes settable here: user attributes and access lists tested\n";
}

TEST_F(FileOperations, AnAccessListTheDirectoryGivesNewFilesIsNotAdded) {
    root_.writeConfig(kTables);
    fs::path dir = root_.path("/etc/drivers");
    std::string acl = accessList();
    // A default list on a directory is given by the system to each file made in it. The new text
    // is written to a new file there, which therefore starts with a list that the configuration
    // never had, and the edit has to take it off again.
    if (setxattr(dir.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "the file system of " << dir << " keeps no access lists: " << std::strerror(errno);
    fs::path file = dir / "ravn.conf";
    auto before = attributesOf(file); // made before the directory's list: none
    startAdapter(0);
    ASSERT_EQ(add(), HBA_STATUS_OK);
    EXPECT_EQ(attributesOf(file), before);
}

TEST_F(FileOperations, WithoutHardLinksTheOldTextIsKeptByCopy) {
    root_.writeConfig(kTables);
    fs::path file = root_.path("/etc/drivers/ravn.conf");
    // A hard link would keep the mode by itself, but a copy is a new file and must be given it, so
    // the mode is set to one that would hardly come about by default.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    startAdapter(0);
    FaultFileSystem noLinks(cfg::realFileSystem());
    noLinks.refuseHardLinks(true);
    UsingFileSystem use(noLinks);
    struct stat old {};
    ASSERT_EQ(stat(file.c_str(), &old), 0);
    ASSERT_EQ(add(), HBA_STATUS_OK);
    fs::path copy = root_.path("/etc/drivers/ravn.conf.old");
    EXPECT_EQ(readText(copy), kTables);
    struct stat kept {};
    ASSERT_EQ(stat(copy.c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 07777, 0640u);
    EXPECT_EQ(kept.st_nlink, 1u); // a copy, not the old file
    EXPECT_NE(root_.fileText("/etc/drivers/ravn.conf").find(":ravn0t1"), std::string::npos);
    EXPECT_FALSE(fs::exists(root_.path("/etc/drivers/ravn.conf.tmp")));
}

TEST_F(FileOperations, AnAddSeesWhatAnotherEditorWroteBeforeItsLock) {
    root_.writeConfig(kTables);
    startAdapter(0);
    // Between this add's start and its lock, another editor binds target 1.
    const std::string other = "char *ravn_fcp_bind_WWPN[]= {\"2000000000000077:ravn0t1\",\n" + std::string(28, ' ') +
                              "0};\n";
    FaultFileSystem staged(cfg::realFileSystem());
    // Runs just before the lock is taken. An add that had read the file earlier would still see
    // empty tables, bind both entries and overwrite the other editor's text.
    staged.before(FaultFileSystem::Call::Lock, [&] { root_.writeFile("/etc/drivers/ravn.conf", other); });
    UsingFileSystem use(staged);
    Request r(2);
    setEntry(r[0], HBA_BIND_TO_WWPN, "2000000000000001", 1);                 // the other editor's target
    setEntry(r[1], HBA_BIND_TO_WWPN, "2000000000000077", 5);                 // the other editor's port
    // The call as a whole succeeds although neither entry is taken; the refusals are in the
    // entries. Target 1 is already bound, which has a status of its own, while a port already
    // bound to another target gives the general error.
    ASSERT_EQ(setBindings(r), HBA_STATUS_OK);
    EXPECT_EQ(r[0].status, HBA_STATUS_ERROR_LOCAL_SCSIID_BOUND);
    EXPECT_EQ(r[1].status, HBA_STATUS_ERROR);
    // With no entry taken, the other editor's text must come through byte for byte.
    EXPECT_EQ(text(), other);
}

} // namespace
} // namespace korvan::test

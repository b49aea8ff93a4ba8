// Every editing operation, stopped at each of its file-system calls in
// turn: the call fails, the process dies there, or the power goes there
// (what was not synced is lost). Whatever the stop, the configuration reads
// as the complete old text or the complete new one, no binding of another
// instance is lost, and the next edit completes. Both where the file system
// has hard links and where it has none (the old text is then kept by copy).
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "bindings/config_file.h"
#include "bindings/fault_file_system.h"
#include "bindings_check.h"
#include "memory_file_system.h"
#include "platform/root_path.h"

namespace korvan::test {
namespace {

using fuzz::Request;

const std::string kClose = std::string(28, ' ') + "0};\n";
const std::string kIndent(29, ' ');

// Bindings of instance 1 (the adapter's) and of instances 0 and 2 in every
// table, and the adapter's settings.
const std::string kOld = "# bindings of three instances\n"
                         "char *ravn_fcp_bind_WWNN[]= {\"2100000000000001:ravn1t2\",\n" +
                         kIndent + "\"2100000000000002:ravn0t2\",\n" + kClose +
                         "char *ravn_fcp_bind_WWPN[]= {\"2000000000000001:ravn1t1\",\n" + kIndent +
                         "\"2000000000000002:ravn0t1\",\n" + kIndent + "\"2000000000000003:ravn2t3\",\n" + kClose +
                         "char *ravn_fcp_bind_DID[]= {\"0000e1:ravn1t3\",\n" + kIndent + "\"0000e2:ravn2t3\",\n" +
                         kClose +
                         "int ravn_fcp_bind_method = 2;\nint ravn_automap = 0;\n"
                         "int ravn1_fcp_bind_method = 2;\nint ravn1_automap = 0;\n";

// A status the operations never give, to see that a failed removal hands
// the entry's status back.
constexpr HBA_STATUS kUntouched = 42;

struct Edit {
    const char *name;
    // Runs the edit; `entry` is the status of its request's entry (if any).
    HBA_STATUS (*run)(HBA_STATUS &entry);
};

void PrintTo(const Edit &e, std::ostream *os) { *os << e.name; }

HBA_STATUS addOne(HBA_STATUS &entry) {
    Request r(1);
    r[0].type = HBA_BIND_TO_WWPN;
    r[0].ScsiId.ScsiTargetNumber = 9;
    r[0].FcpId.PortWWN = HBA_WWN{{0x5a, 0, 0, 0, 0, 0, 0, 9}};
    HBA_STATUS status = SetPersistentBindingV2(0, HBA_WWN{}, r.get());
    entry = r[0].status;
    return status;
}

HBA_STATUS removeOne(HBA_STATUS &entry) {
    Request r(1);
    r[0].type = HBA_BIND_TO_WWPN;
    r[0].ScsiId.ScsiTargetNumber = 1;
    r[0].FcpId.PortWWN = HBA_WWN{{0x20, 0, 0, 0, 0, 0, 0, 1}};
    r[0].status = kUntouched;
    HBA_STATUS status = RemovePersistentBinding(0, HBA_WWN{}, r.get());
    entry = r[0].status;
    return status;
}

const Edit kEdits[] = {
    {"add", addOne},
    {"remove", removeOne},
    {"remove_all", [](HBA_STATUS &) { return RemoveAllPersistentBindings(0, HBA_WWN{}); }},
    {"set_support", [](HBA_STATUS &) { return SetBindingSupport(0, HBA_WWN{}, HBA_CAN_BIND_TO_WWNN | HBA_CAN_BIND_AUTOMAP); }},
};

enum class Stop { Fail, Crash, PowerCut };
constexpr Stop kStops[] = {Stop::Fail, Stop::Crash, Stop::PowerCut};
const char *nameOf(Stop s) { return s == Stop::Fail ? "fails" : s == Stop::Crash ? "crashes" : "loses power"; }

class CrashWalk : public ::testing::TestWithParam<std::tuple<Edit, bool>> {
  protected:

    // The file system as the edit finds it: /etc/ravn.conf linked to the old text.
    void lay() {
        memory_.clear();
        memory_.putFile(target_, kOld);
        memory_.putLink(rootedPath(fuzz::ConfigPlace::kLink), fuzz::ConfigPlace::kLinkText);
    }
    // The configuration as the library reads it now.
    std::string config() {
        UsingFileSystem use(memory_);
        return cfg::readConfigText().value_or("(unreadable)");
    }
    HBA_STATUS edit(cfg::FileSystem &fs, HBA_STATUS &entry) {
        UsingFileSystem use(fs);
        return std::get<0>(GetParam()).run(entry);
    }
    FaultFileSystem faulty() {
        FaultFileSystem fs(memory_);
        fs.refuseHardLinks(!std::get<1>(GetParam()));
        return fs;
    }
    std::vector<fuzz::Seen> othersOf(const std::string &text) {
        std::vector<fuzz::Seen> others;
        return fuzz::ofInstance(fuzz::allBindings(text), false, others);
    }

    fuzz::CheckerAdapter adapter_;
    fuzz::MemoryFileSystem memory_;
    const std::string target_ = rootedPath(fuzz::ConfigPlace::kTarget);
};

TEST_P(CrashWalk, EveryStopLeavesTheOldTextOrTheNewOne) {
    lay();
    FaultFileSystem counting = faulty();
    HBA_STATUS entry = 0;
    ASSERT_EQ(edit(counting, entry), HBA_STATUS_OK);
    ASSERT_EQ(entry, HBA_STATUS_OK);
    const std::string next = config();
    ASSERT_NE(next, kOld);
    const std::size_t calls = counting.calls();
    std::vector<fuzz::Seen> sorted, sortedWhole;
    for (Stop stop : kStops) {
        for (std::size_t n = 1; n <= calls; ++n) {
            SCOPED_TRACE(::testing::Message() << "call " << n << " of " << calls << " " << nameOf(stop));
            lay();
            FaultFileSystem fs = faulty();
            fs.faultAt(n, stop == Stop::Fail ? FaultFileSystem::Fault::Fail : FaultFileSystem::Fault::Crash);
            entry = 0;
            HBA_STATUS status = edit(fs, entry);
            if (stop != Stop::Fail)
                memory_.closeAll();
            if (stop == Stop::PowerCut)
                memory_.loseUnsynced();
            const std::string now = config();
            EXPECT_TRUE(now == kOld || now == next) << now;
            EXPECT_TRUE(fuzz::within(othersOf(kOld), othersOf(now), sorted, sortedWhole));
            if (stop == Stop::Fail) {
                EXPECT_EQ(now, status == HBA_STATUS_OK ? next : kOld);
                if (status != HBA_STATUS_OK && std::get<0>(GetParam()).run == removeOne) {
                    EXPECT_EQ(entry, kUntouched);
                }
                if (status != HBA_STATUS_OK && fs.faultedCall() != FaultFileSystem::Call::Unlink) {
                    EXPECT_FALSE(memory_.exists(target_ + ".tmp"));
                }
            }
            // The next edit finds the files as the stop left them and completes.
            EXPECT_EQ(edit(memory_, entry), HBA_STATUS_OK);
            EXPECT_EQ(config(), next);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Edits, CrashWalk, ::testing::Combine(::testing::ValuesIn(kEdits), ::testing::Bool()),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_with_hard_links" : "_without_hard_links");
                         });

} // namespace
} // namespace korvan::test

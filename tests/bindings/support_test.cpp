// Binding capability and support through the version 2 entry points: the
// matrix of settings, writing them, and the refusals.
#include "bindings/binding_fixture.h"
#include "bindings/binding_settings.h"

namespace korvan::test {
namespace {

// A start value unlike anything a call is expected to store, so that a call storing 0 can be told
// from one that stores nothing.
constexpr HBA_BIND_CAPABILITY kUntouched = 0xDEAD;

// On an error row flags still counts: it is the value the call must store, which is 0 in each
// error row below.
struct SupportCase {
    const char *name;
    const char *settings;
    uint32_t instance;
    HBA_STATUS status;
    HBA_BIND_CAPABILITY flags;
    std::vector<std::string> missing = {}; // the keys a reading finds no line for
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name on a
// failure instead of the raw bytes of the struct.
void PrintTo(const SupportCase &c, std::ostream *os) { *os << c.name; }

class SupportMatrix : public BindingTest, public ::testing::WithParamInterface<SupportCase> {};

TEST_P(SupportMatrix, ReadsThePerInstanceOrTheGlobalSetting) {
    const SupportCase &c = GetParam();
    // The settings follow an empty WWPN table, so the reader has to get past a binding line before
    // it meets the first key.
    root_.writeConfig(std::string("char *ravn_fcp_bind_WWPN[] = {0};\n") + c.settings);
    startAdapter(c.instance);
    HBA_BIND_CAPABILITY flags = kUntouched;
    EXPECT_EQ(getSupport(flags), c.status);
    EXPECT_EQ(flags, c.flags);
    // The list is compared in order as well as content: instance 1 without lines of its own must
    // give the method key before the automap key.
    EXPECT_EQ(bindings::missingSettings(text(), c.instance, bindings::SettingUse::Reading), c.missing);
}

constexpr const char *kGlobals = "int ravn_fcp_bind_method = 2;\nint ravn_automap = 0;\n";

// The instance's own value wins unless it is -1, which defers to the global line: own method -1
// with global 2 gives WWPN, and own automap 1 beats global 0. Method 1 is WWNN, 2 is WWPN, and 3,
// 4 or a global -1 give D_ID. All four keys must be present: a missing global automap is an error
// even when the instance's own two lines hold usable values. A later line for the same key
// replaces the earlier one, so method 1 followed by 3 reads as D_ID.
INSTANTIATE_TEST_SUITE_P(
    Settings, SupportMatrix,
    ::testing::Values(
        SupportCase{"method_defers_automap_own",
                    "int ravn0_fcp_bind_method = -1;\nint ravn0_automap = 1;\n"
                    "int ravn_fcp_bind_method = 2;\nint ravn_automap = 0;\n",
                    0, HBA_STATUS_OK, HBA_CAN_BIND_TO_WWPN | HBA_CAN_BIND_AUTOMAP},
        SupportCase{"both_defer_to_globals",
                    "int ravn0_fcp_bind_method = -1;\nint ravn0_automap = -1;\n"
                    "int ravn_fcp_bind_method = -1;\nint ravn_automap = 1;\n",
                    0, HBA_STATUS_OK, HBA_CAN_BIND_TO_D_ID | HBA_CAN_BIND_AUTOMAP},
        SupportCase{"automap_defers_to_off",
                    "int ravn_fcp_bind_method = 2;\nint ravn_automap = 0;\n"
                    "int ravn0_fcp_bind_method = -1;\nint ravn0_automap = -1;\n",
                    0, HBA_STATUS_OK, HBA_CAN_BIND_TO_WWPN},
        SupportCase{"method_4_is_d_id",
                    "int ravn3_fcp_bind_method = 4;\nint ravn3_automap = 1;\n"
                    "int ravn_fcp_bind_method = 2;\nint ravn_automap = 0;\n",
                    3, HBA_STATUS_OK, HBA_CAN_BIND_TO_D_ID | HBA_CAN_BIND_AUTOMAP},
        SupportCase{"own_wwnn",
                    "int ravn1_fcp_bind_method =1;\nint ravn1_automap = 0;\n"
                    "int ravn_fcp_bind_method = 2;\nint ravn_automap = 1;\n",
                    1, HBA_STATUS_OK, HBA_CAN_BIND_TO_WWNN},
        SupportCase{"global_automap_missing", "int ravn0_fcp_bind_method = 2;\nint ravn0_automap = 1;\nint ravn_fcp_bind_method = 2;\n",
                    0, HBA_STATUS_ERROR, 0, {"ravn_automap"}},
        SupportCase{"commented_key_is_no_key",
                    "  # int ravn0_fcp_bind_method = 2;\nint ravn0_automap = 1;\n"
                    "int ravn_fcp_bind_method = 2;\nint ravn_automap = 0;\n",
                    0, HBA_STATUS_ERROR, 0, {"ravn0_fcp_bind_method"}},
        SupportCase{"key_without_equals",
                    "ravn0_fcp_bind_method 2\nint ravn0_automap = 1;\n"
                    "int ravn_fcp_bind_method = 2;\nint ravn_automap = 0;\n",
                    0, HBA_STATUS_ERROR, 0, {"ravn0_fcp_bind_method"}},
        SupportCase{"instance_11_is_not_1",
                    "int ravn11_fcp_bind_method = 1;\nint ravn11_automap = 1;\n"
                    "int ravn_fcp_bind_method = 2;\nint ravn_automap = 0;\n",
                    1, HBA_STATUS_ERROR, 0, {"ravn1_fcp_bind_method", "ravn1_automap"}},
        SupportCase{"later_line_replaces",
                    "int ravn0_fcp_bind_method = 1;\nint ravn0_fcp_bind_method = 3;\nint ravn0_automap = 0;\n"
                    "int ravn_fcp_bind_method = 2;\nint ravn_automap = 0;\n",
                    0, HBA_STATUS_OK, HBA_CAN_BIND_TO_D_ID}));

// No config is written here. Where a file lacks a key, flags become 0; this failure must instead
// leave the caller's value as it was.
TEST_F(BindingTest, SupportOfAMissingFileFailsWithFlagsUntouched) {
    startAdapter(0);
    HBA_BIND_CAPABILITY flags = kUntouched;
    EXPECT_EQ(getSupport(flags), HBA_STATUS_ERROR);
    EXPECT_EQ(flags, kUntouched);
}

// The answer rests on no setting: the test writes no config, yet expects success in the state
// where getSupport fails.
TEST_F(BindingTest, CapabilityIsFixed) {
    startAdapter(0);
    HBA_BIND_CAPABILITY flags = 0;
    EXPECT_EQ(getCapability(flags), HBA_STATUS_OK);
    EXPECT_EQ(flags, 0x3007u);
}

// The trailing comment on the method line works as a marker: a rewritten line loses it and a line
// left alone keeps it, even when the value stays 2.
const std::string kSettings = std::string("int ravn0_fcp_bind_method = 2; /* by port */\nint ravn0_automap = 1;\n") + kGlobals;

TEST_F(BindingTest, SettingSupportRefusesSeveralMethodsBeforeTouchingTheFile) {
    root_.writeConfig(kSettings);
    startAdapter(0);
    // 0x3007 and 0x0003 combine several bits, but 0x2000 and 0x0008 have just one, so counting
    // bits is not enough to decide what to refuse.
    for (HBA_BIND_CAPABILITY bad : {0x3007u, 0x0003u, 0x2000u, 0x0008u})
        EXPECT_EQ(setSupport(bad), HBA_STATUS_ERROR_ARG) << bad;
    EXPECT_EQ(text(), kSettings);
    EXPECT_FALSE(std::filesystem::exists(root_.path("/etc/drivers/ravn.conf.old")));
}

// Both lines are given whole, with their newline, because the test compares the complete file
// text.
struct SetCase {
    HBA_BIND_CAPABILITY flags;
    const char *methodLine;
    const char *automapLine;
};

class SettingSupport : public BindingTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SettingSupport, RewritesTheTwoPerInstanceLines) {
    root_.writeConfig(kSettings);
    startAdapter(0);
    ASSERT_EQ(setSupport(GetParam().flags), HBA_STATUS_OK);
    EXPECT_EQ(text(), std::string(GetParam().methodLine) + GetParam().automapLine + kGlobals);
    HBA_BIND_CAPABILITY flags = 0;
    EXPECT_EQ(getSupport(flags), HBA_STATUS_OK);
    // Without a method flag the file keeps its method, so a written 0 reads back as WWPN from the
    // remaining value 2 and would not equal the flags passed in. The comparison is therefore made
    // only when a bit other than automap is set.
    if (GetParam().flags & ~HBA_BIND_CAPABILITY{HBA_CAN_BIND_AUTOMAP}) {
        EXPECT_EQ(flags, GetParam().flags);
    }
}

// A missing automap flag writes 0 rather than leaving the line alone. In the last case flags 0
// changes automap from 1 to 0, while the method line survives with its trailing comment.
INSTANTIATE_TEST_SUITE_P(
    Flags, SettingSupport,
    ::testing::Values(SetCase{HBA_CAN_BIND_TO_WWNN | HBA_CAN_BIND_AUTOMAP, "int ravn0_fcp_bind_method = 1;\n",
                              "int ravn0_automap = 1;\n"},
                      SetCase{HBA_CAN_BIND_TO_WWPN, "int ravn0_fcp_bind_method = 2;\n", "int ravn0_automap = 0;\n"},
                      SetCase{HBA_CAN_BIND_TO_D_ID, "int ravn0_fcp_bind_method = 3;\n", "int ravn0_automap = 0;\n"},
                      SetCase{0, "int ravn0_fcp_bind_method = 2; /* by port */\n", "int ravn0_automap = 0;\n"}));

// An error does not mean an unchanged file: the method line already holds 3 when the missing
// automap key makes the call fail.
TEST_F(BindingTest, SettingSupportWithoutTheAutomapKeyChangesTheMethodAndFails) {
    root_.writeConfig(std::string("int ravn0_fcp_bind_method = 2;\n") + kGlobals);
    startAdapter(0);
    EXPECT_EQ(setSupport(HBA_CAN_BIND_TO_D_ID), HBA_STATUS_ERROR);
    EXPECT_EQ(text(), std::string("int ravn0_fcp_bind_method = 3;\n") + kGlobals);
    // A write needs the instance's own lines alone.
    EXPECT_EQ(bindings::missingSettings(text(), 0, bindings::SettingUse::Writing),
              std::vector<std::string>{"ravn0_automap"});
}

TEST_F(BindingTest, EverySettingLineOfTheInstanceGetsTheNewValue) {
    // A reader takes the last line before all four keys are seen; whichever
    // it takes holds the value written.
    root_.writeConfig("int ravn0_fcp_bind_method = 1;\nint ravn0_automap = 1;\nint ravn0_fcp_bind_method = 1;\n" +
                      std::string(kGlobals));
    startAdapter(0);
    ASSERT_EQ(setSupport(HBA_CAN_BIND_TO_WWPN), HBA_STATUS_OK);
    HBA_BIND_CAPABILITY flags = 0;
    EXPECT_EQ(getSupport(flags), HBA_STATUS_OK);
    // Had only the first method line been rewritten, the second would still say 1 and the result
    // would be WWNN. Equality also shows that the automap bit is gone.
    EXPECT_EQ(flags, HBA_CAN_BIND_TO_WWPN);
}

TEST_F(BindingTest, SettingsOnBindingTableLinesAreLeftAlone) {
    // The automap setting shares a line with a table, and rewriting that line as a setting would
    // destroy the table.
    const std::string table = "char *ravn_fcp_bind_WWPN[] = {0}; int ravn0_automap = 0;\n";
    root_.writeConfig(table + kSettings);
    startAdapter(0);
    ASSERT_EQ(setSupport(HBA_CAN_BIND_TO_WWPN), HBA_STATUS_OK);
    EXPECT_EQ(text(), table + "int ravn0_fcp_bind_method = 2;\nint ravn0_automap = 0;\n" + kGlobals);
}

} // namespace
} // namespace korvan::test

// krvadm bindings, bind, unbind and binding-support on the built-in
// simulated adapters (adapter 0: driver instance 0 of the older generation;
// adapter 1: a newer driver) and a fixture configuration file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/config_root.h"
#include "support/krvadm.h"
#include "support/process.h"

namespace korvan::test {
namespace {

const std::string kClose = std::string(28, ' ') + "0};\n";
const std::string kFixture = "char *ravn_fcp_bind_WWNN[] = {0};\n"
                             "char *ravn_fcp_bind_WWPN[]= {\"2000000000000001:ravn0t0\",\n" +
                             std::string(29, ' ') + "\"2000000000000002:ravn1t0\",\n" + kClose +
                             "char *ravn_fcp_bind_DID[]  = {0};\n"
                             "int ravn_fcp_bind_method = 2;\nint ravn_automap = 0;\n"
                             "int ravn0_fcp_bind_method = -1;\nint ravn0_automap = 1;\n";

class KrvadmBindings : public ::testing::Test {
  protected:
    void SetUp() override { root_.writeConfig(kFixture); }
    Outcome krvadm(const std::string &args) {
        return korvan::test::krvadm(args, "KORVAN_ROOT=" + shellQuoted(root_.path("/").string()));
    }
    nlohmann::json json(const std::string &args) {
        Outcome run = krvadm(args + " --json");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return nlohmann::json::parse(run.out);
    }
    ConfigRoot root_;
};

TEST_F(KrvadmBindings, ListsTheBindingsAndTheSupport) {
    auto out = json("bindings 0");
    ASSERT_EQ(out["bindings"].size(), 1u);
    EXPECT_EQ(out["bindings"][0]["type"], "wwpn");
    EXPECT_EQ(out["bindings"][0]["wwn"], "2000000000000001");
    EXPECT_EQ(out["bindings"][0]["target"], 0);
    EXPECT_TRUE(out["bindings"][0]["did"].is_null());
    EXPECT_EQ(out["support"]["method"], "wwpn");
    EXPECT_EQ(out["support"]["automap"], true);
    Outcome human = krvadm("bindings Korvan-KV4100-1");
    EXPECT_EQ(human.exitCode, 0) << human.err;
    EXPECT_NE(human.out.find("20:00:00:00:00:00:00:01"), std::string::npos) << human.out;
}

TEST_F(KrvadmBindings, BindsAndUnbinds) {
    auto bound = json("bind 0 --did 0x0000ef --target 7");
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_EQ(bound[0]["status"], "ok");
    auto listed = json("bindings 0");
    ASSERT_EQ(listed["bindings"].size(), 2u);
    EXPECT_EQ(listed["bindings"][1]["did"], 0xef);
    EXPECT_EQ(json("unbind 0 --did ef --target 7")[0]["status"], "ok");
    EXPECT_EQ(json("bindings 0")["bindings"].size(), 1u);
    EXPECT_EQ(krvadm("unbind --all 0 --yes").exitCode, 0);
    EXPECT_EQ(json("bindings 0")["bindings"].size(), 0u);
    // The other instance's binding stays.
    EXPECT_NE(root_.configText().find("2000000000000002:ravn1t0"), std::string::npos);
}

struct Refused {
    const char *args;
    const char *status; // the entry's status, on standard output
    const char *message;
};

class KrvadmBindingRefusals : public KrvadmBindings, public ::testing::WithParamInterface<Refused> {};

TEST_P(KrvadmBindingRefusals, NameTheEntryStatusAndFail) {
    Outcome run = krvadm(GetParam().args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find(GetParam().status), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_EQ(root_.configText(), kFixture);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, KrvadmBindingRefusals,
    ::testing::Values(Refused{"bind 0 --wwpn 20:00:00:00:00:00:00:09 --target 0", "target already bound",
                              "target already bound"},
                      Refused{"bind 0 --wwpn 2000000000000001 --target 3", "already bound to another target",
                              "already bound to another target"},
                      Refused{"unbind 0 --wwpn 2000000000000001 --target 4", "no such binding", "no such binding"}));

class KrvadmBindingLines : public KrvadmBindings, public ::testing::WithParamInterface<RefusedLine> {};

TEST_P(KrvadmBindingLines, AreRefusedWithAMessage) {
    Outcome run = krvadm(GetParam().args);
    expectRefused(run, GetParam());
    EXPECT_EQ(root_.configText(), kFixture);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, KrvadmBindingLines,
    ::testing::Values(RefusedLine{"bind 0 --wwpn 20:00:zz --target 1", 2, "not a WWN"},
                      RefusedLine{"bind 0 --did 0x1000000 --target 1", 2, "not an FC address"},
                      RefusedLine{"bind 0 --wwpn 2000000000000009", 2, "--target"},
                      RefusedLine{"bind 0 --wwnn 2000000000000001 --target 255", 2,
                                  "--target: expected a number from 0 to 254, not \"255\""},
                      RefusedLine{"bind 0 --target 1", 2, "give one of --wwpn, --wwnn, --did"},
                      RefusedLine{"bind 0 --wwpn 2000000000000009 --did 1 --target 1", 2, "excludes"},
                      RefusedLine{"unbind --all 0 --wwpn 2000000000000001 --target 0", 2, "--all"},
                      RefusedLine{"binding-support 0 --method luid", 2, "--method"},
                      RefusedLine{"bindings 1", 1, "not supported"}, RefusedLine{"bindings 9", 1, "no adapter 9"}));

TEST_F(KrvadmBindings, SetsTheBindingSupportKeepingWhatIsNotGiven) {
    auto out = json("binding-support 0 --method wwnn");
    EXPECT_EQ(out["support"]["method"], "wwnn");
    EXPECT_EQ(out["support"]["automap"], true); // kept
    EXPECT_EQ(out["capability"]["flags"], 0x3007);
    out = json("binding-support 0 --automap off");
    EXPECT_EQ(out["support"]["method"], "wwnn"); // kept
    EXPECT_EQ(out["support"]["automap"], false);
    EXPECT_NE(root_.configText().find("int ravn0_fcp_bind_method = 1;\nint ravn0_automap = 0;\n"), std::string::npos);
}

} // namespace
} // namespace korvan::test

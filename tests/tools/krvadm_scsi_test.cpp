// krvadm targets, inquiry, luns and capacity on the built-in simulated
// adapters.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/krvadm.h"
#include "support/process.h"

namespace {

using korvan::test::Outcome;
using korvan::test::krvadm;
using korvan::test::expectRefused;
using korvan::test::RefusedLine;
using korvan::test::runCommand;
using korvan::test::shellQuoted;

// Adapter 1 (Korvan-KV8200-2) discovered an array port with LUNs 0 to 2
// and a tape drive.
constexpr const char *kArray = "50:06:01:69:41:e0:00:10";
constexpr const char *kTape = "21:00:00:90:a5:00:10:01";

nlohmann::json jsonOf(const std::string &args) {
    Outcome run = krvadm(args + " --json");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return nlohmann::json::parse(run.out, nullptr, false);
}

TEST(KrvadmTargets, ListsTheMappingsOfBothVersions) {
    auto out = jsonOf("targets Korvan-KV8200-2");
    ASSERT_EQ(out["mappings"].size(), 4u);
    ASSERT_EQ(out["mappings_v2"].size(), 4u);
    const auto &first = out["mappings"][0];
    for (const char *key : {"bus", "target", "lun", "os_device_name", "fc_id", "node_wwn", "port_wwn", "fcp_lun"})
        EXPECT_TRUE(first.contains(key)) << key;
    EXPECT_EQ(out["mappings"][1]["fcp_lun"], "0001000000000000"); // 64 bits, as a string
    EXPECT_EQ(out["mappings"][3]["port_wwn"], "21000090a5001001");
    EXPECT_EQ(out["mappings_v2"][0]["local_port_wwn"], "100000e08b200002");
    EXPECT_EQ(out["mappings_v2"][0]["luid"].get<std::string>().substr(0, 8), "01030010");
}

struct InquiryCase {
    const char *args;
};

class KrvadmInquiry : public ::testing::TestWithParam<InquiryCase> {};

TEST_P(KrvadmInquiry, DecodesTheIdentity) {
    auto out = jsonOf(std::string("inquiry 1 ") + kArray + " " + GetParam().args);
    EXPECT_EQ(out["vendor"], "ARRAYCO");
    EXPECT_EQ(out["product"], "ARRAY-A LUN");
    EXPECT_EQ(out["revision"], "0531");
    EXPECT_EQ(out["peripheral_type"], "disk");
    EXPECT_EQ(out["qualifier"], "connected");
}

INSTANTIATE_TEST_SUITE_P(Versions, KrvadmInquiry,
                         ::testing::Values(InquiryCase{"2"}, InquiryCase{"2 --v1"},
                                           InquiryCase{"00:02:00:00:00:00:00:00"}, InquiryCase{"0x0002000000000000"}));

TEST(KrvadmInquiry, ReadsVitalProductDataPages) {
    auto serial = jsonOf(std::string("inquiry 1 ") + kArray + " 1 --page 0x80");
    EXPECT_EQ(serial["serial_number"], "APM00071200011");
    auto ids = jsonOf(std::string("inquiry 1 ") + kArray + " 1 --page 0x83");
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[1]["association"], "target_port");
    EXPECT_EQ(ids[1]["identifier"], "50060169" "41e00010");
    auto pages = jsonOf(std::string("inquiry 1 ") + kArray + " --page 0");
    EXPECT_EQ(pages["pages"], (nlohmann::json{0x00, 0x80, 0x83}));
}

TEST(KrvadmLuns, ListsTheTargetsLuns) {
    auto out = jsonOf(std::string("luns 1 ") + kArray);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2]["lun"], 2);
    EXPECT_EQ(out[2]["addressing"], "peripheral");
    EXPECT_EQ(out[2]["fcp_lun"], "0002000000000000");
}

TEST(KrvadmCapacity, GivesBytesAndHumanUnits) {
    auto out = jsonOf(std::string("capacity 1 ") + kArray + " 2");
    EXPECT_EQ(out["block_size"], 4096);
    EXPECT_EQ(out["blocks"], 26214400);
    EXPECT_EQ(out["capacity_bytes"], 107374182400ull);
    EXPECT_EQ(out["capacity"], "100.00 GiB");
    EXPECT_EQ(out["larger_than_reported"], false);
    Outcome human = krvadm(std::string("capacity 1 ") + kArray + " 2 --v1");
    ASSERT_EQ(human.exitCode, 0) << human.err;
    EXPECT_NE(human.out.find("100.00 GiB"), std::string::npos) << human.out;
}

class KrvadmScsiRefuses : public ::testing::TestWithParam<RefusedLine> {};

TEST_P(KrvadmScsiRefuses, WithAMessageOnStandardError) {
    Outcome run = krvadm(GetParam().args);
    expectRefused(run, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, KrvadmScsiRefuses,
    ::testing::Values(
        RefusedLine{std::string("capacity 1 ") + kTape, 1,
                "READ CAPACITY: check condition: ILLEGAL REQUEST, INVALID COMMAND OPERATION CODE"},
        RefusedLine{std::string("capacity 1 ") + kArray + " 7 --v1", 1,
                "check condition: ILLEGAL REQUEST, LOGICAL UNIT NOT SUPPORTED (asc 0x25, ascq 0x00)"},
        RefusedLine{std::string("inquiry 1 ") + kArray + " --page 0xb0", 1, "INVALID FIELD IN CDB"},
        RefusedLine{std::string("luns 0 ") + kArray, 1, "adapter 0 has not discovered target port"},
        RefusedLine{std::string("luns 0 ") + kArray + " --v1", 1, "REPORT LUNS failed: illegal WWN"},
        RefusedLine{"inquiry 1 50:06:01", 2, "not a port WWN: 50:06:01"},
        RefusedLine{std::string("inquiry 1 ") + kArray + " five", 2, "not a LUN: five"},
        RefusedLine{std::string("inquiry 1 ") + kArray + " --page 256", 2,
                    "--page: expected a number from 0 to 255, not \"256\""},
        RefusedLine{"targets 9", 1, "no adapter 9"}, RefusedLine{"inquiry 1", 2, "TARGET-WWPN"}));

} // namespace

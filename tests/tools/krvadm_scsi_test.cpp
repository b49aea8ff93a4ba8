// krvadm targets, inquiry, report-luns and capacity on the built-in simulated
// adapters.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "krvadm/print/lun_identity.h"
#include "krvadm/print/scsi_decode.h"
#include "support/krvadm.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

using korvan::test::Outcome;
using korvan::test::krvadm;
using korvan::test::expectRefused;
using korvan::test::RefusedLine;
using korvan::test::runCommand;
using korvan::test::ScratchDir;
using korvan::test::shellQuoted;
using korvan::test::writeText;

// Adapter 1 (Korvan-KV8200-2) discovered an array port with LUNs 0 to 2
// and a tape drive.
constexpr const char *kArray = "50:06:01:69:41:e0:00:10";
// The tape's port WWN. The targets test expects the same digits without colons as the fourth
// mapping, and the refusal lines send it a READ CAPACITY, which it rejects as an illegal request.
constexpr const char *kTape = "21:00:00:90:a5:00:10:01";

// Appends --json and records a failure, without stopping the test, when the command exits nonzero
// or writes anything to standard error. EXPECT is needed because ASSERT works only in functions
// that return void.
nlohmann::json jsonOf(const std::string &args) {
    Outcome run = krvadm(args + " --json");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The final false turns parse exceptions off, so output that is not JSON comes back as a
    // discarded value and does not throw here.
    return nlohmann::json::parse(run.out, nullptr, false);
}

// Names the adapter by its name, where the tests below use its number. The four mappings are the
// array's LUNs 0 to 2 and then the tape, so index 1 is LUN 1 and index 3 is the tape.
TEST(KrvadmTargets, ListsTheMappingsOfBothVersions) {
    auto out = jsonOf("targets Korvan-KV8200-2");
    // The sizes are asserted before indexing, because indexing a non-const JSON array past its end
    // grows it with nulls.
    ASSERT_EQ(out["mappings"].size(), 4u);
    ASSERT_EQ(out["mappings_v2"].size(), 4u);
    const auto &first = out["mappings"][0];
    for (const char *key : {"bus", "target", "lun", "os_device_name", "fc_id", "node_wwn", "port_wwn", "fcp_lun"})
        EXPECT_TRUE(first.contains(key)) << key;
    EXPECT_EQ(out["mappings"][1]["fcp_lun"], "0001000000000000"); // 64 bits, as a string
    EXPECT_EQ(out["mappings"][3]["port_wwn"], "21000090a5001001");
    EXPECT_EQ(out["mappings_v2"][0]["local_port_wwn"], "100000e08b200002");
    // The eight digits are the designator's four header bytes: 01 binary, 03 NAA of the logical
    // unit, 00, and 10 for an identifier of sixteen bytes. The identifier itself is not compared.
    EXPECT_EQ(out["mappings_v2"][0]["luid"].get<std::string>().substr(0, 8), "01030010");
}

struct InquiryCase {
    // The words after the target's WWN: the LUN, and for one case an option.
    const char *args;
};

// Carries the parameter and nothing else. The instantiated cases run under Versions/KrvadmInquiry,
// so the plain tests named KrvadmInquiry below neither use this fixture nor clash with it.
class KrvadmInquiry : public ::testing::TestWithParam<InquiryCase> {};

TEST_P(KrvadmInquiry, DecodesTheIdentity) {
    auto out = jsonOf(std::string("inquiry 1 ") + kArray + " " + GetParam().args);
    EXPECT_EQ(out["vendor"], "ARRAYCO");
    EXPECT_EQ(out["product"], "ARRAY-A LUN");
    EXPECT_EQ(out["revision"], "0531");
    EXPECT_EQ(out["peripheral_type"], "disk");
    EXPECT_EQ(out["qualifier"], "connected");
}

// Four ways to ask for LUN 2: as a number, as a number with --v1, and as the eight-byte FCP LUN
// with colons or as one hexadecimal number. The second byte holds the 2, so the cases must all
// decode the same identity.
INSTANTIATE_TEST_SUITE_P(Versions, KrvadmInquiry,
                         ::testing::Values(InquiryCase{"2"}, InquiryCase{"2 --v1"},
                                           InquiryCase{"00:02:00:00:00:00:00:00"}, InquiryCase{"0x0002000000000000"}));

// The target's WWN in every form the system prints it.
TEST(KrvadmInquiry, TakesTheTargetWwnInEveryForm) {
    // The forms differ in case, separators and prefix but hold the digits of kArray, so an answer
    // from the array shows that each was read as the same WWN.
    for (const char *form : {"50:06:01:69:41:E0:00:10", "5006016941e00010", "0x5006016941E00010"})
        EXPECT_EQ(jsonOf(std::string("inquiry 1 ") + form + " 2")["vendor"], "ARRAYCO") << form;
}

// The shape of the JSON follows the page: an object with the serial number for 0x80, an array of
// designators for 0x83, and an object listing the supported pages for 0.
TEST(KrvadmInquiry, ReadsVitalProductDataPages) {
    auto serial = jsonOf(std::string("inquiry 1 ") + kArray + " 1 --page 0x80");
    EXPECT_EQ(serial["serial_number"], "APM00071200011");
    auto ids = jsonOf(std::string("inquiry 1 ") + kArray + " 1 --page 0x83");
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[1]["association"], "target_port");
    // The two literals join into 5006016941e00010, which is kArray without its colons: the second
    // designator names the port that was asked, not the LUN.
    EXPECT_EQ(ids[1]["identifier"], "50060169" "41e00010");
    // No LUN is given here, so this also covers leaving that argument out.
    auto pages = jsonOf(std::string("inquiry 1 ") + kArray + " --page 0");
    // The extra parentheses keep the macro from splitting the braces at their commas. Page 0xb0 is
    // not in this list, and the refusal lines below expect INVALID FIELD IN CDB for it.
    EXPECT_EQ(pages["pages"], (nlohmann::json{0x00, 0x80, 0x83}));
}

struct ReportedLunCase {
    const char *fcpLun; // as the world gives it
    // Held as JSON so that a case can expect null, for a LUN that has no single number.
    nlohmann::json lun; // the number the tool shows
    const char *addressing;
    const char *shownFcpLun;
};

// LUNs of each addressing method, the flat-space ones past one byte (256 and
// up) among them, numbered by value.
TEST(KrvadmReportLuns, NumbersEachAddressingByValue) {
    // The top two bits of the first byte choose the method. In 41:2c they are 01, flat, and the
    // other fourteen bits are 0x012c, which is 300; 7f:ff gives the highest, 0x3fff or 16383. The
    // last case also fills the second level (00:02), so no single number stands for it and null is
    // expected.
    const ReportedLunCase cases[] = {
        {"00:03:00:00:00:00:00:00", 3, "peripheral", "0003000000000000"},
        {"40:ff:00:00:00:00:00:00", 255, "flat", "40ff000000000000"},
        {"41:00:00:00:00:00:00:00", 256, "flat", "4100000000000000"},
        {"41:2c:00:00:00:00:00:00", 300, "flat", "412c000000000000"},
        {"7f:ff:00:00:00:00:00:00", 16383, "flat", "7fff000000000000"},
        {"00:01:00:02:00:00:00:00", nullptr, "peripheral", "0001000200000000"},
    };
    // The world's LUNs are built from the same table as the expectations and in its order, since
    // the loop below compares them by index.
    nlohmann::json luns = nlohmann::json::array();
    for (const auto &c : cases)
        luns.push_back({{"fcp_lun", c.fcpLun}});
    // In a braced JSON value, a list made up of pairs that start with a string becomes an object
    // and other lists become arrays. The additional braces around adapters, ports and discovered
    // therefore make arrays of one object; without them the value would be the object itself.
    nlohmann::json world = {{"adapters",
                             {{{"model", "KV"},
                               {"node_wwn", "20:00:00:e0:8b:00:00:01"},
                               {"driver_version", "8.0.16"},
                               {"pci_id", "0xF9001AC7"},
                               {"ports",
                                {{{"port_wwn", "10:00:00:e0:8b:00:00:01"},
                                  {"port_type", "n_port"},
                                  {"port_state", "online"},
                                  {"discovered",
                                   {{{"port_wwn", "50:06:01:61:41:e0:00:10"},
                                     {"node_wwn", "50:06:01:60:c1:e0:00:10"},
                                     {"scsi_target", 0},
                                     {"luns", luns}}}}}}}}}}};
    ScratchDir dir;
    writeText(dir / "world.json", world.dump());
    // Called directly because jsonOf has no way to pass an environment. The file's single adapter
    // is number 0.
    Outcome run = krvadm("report-luns 0 50:06:01:61:41:e0:00:10 --json",
                         "PQD_SIM_WORLD=" + shellQuoted((dir / "world.json").string()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto shown = nlohmann::json::parse(run.out);
    ASSERT_EQ(shown.size(), std::size(cases)) << run.out;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Compares JSON with JSON, so the null case is matched by a null and not by a zero.
        EXPECT_EQ(shown[i]["lun"], cases[i].lun) << cases[i].fcpLun;
        EXPECT_EQ(shown[i]["addressing"], cases[i].addressing) << cases[i].fcpLun;
        EXPECT_EQ(shown[i]["fcp_lun"], cases[i].shownFcpLun) << cases[i].fcpLun;
    }
}

struct SenseCase {
    const char *name;
    std::vector<uint8_t> bytes;
    // Empty when the bytes must be refused.
    std::optional<std::array<uint8_t, 3>> keyAscAscq;
};

// Sense data of either format, each at the least length that holds its
// codes: fixed format reaches the additional sense codes at 14 bytes.
TEST(KrvadmScsiDecode, ReadsSenseDataByValue) {
    std::vector<uint8_t> fixed(14, 0);
    // Byte 2 holds the sense key, 12 the asc and 13 the ascq. The highest index needed is 13, so
    // 14 bytes are enough and 13 bytes lose the ascq.
    fixed[0] = 0x70, fixed[2] = 0x05, fixed[12] = 0x24, fixed[13] = 0x01;
    // Takes the bytes by value, so fixed stays unchanged for the cases that follow. The vector
    // must not be empty.
    auto withFirst = [](std::vector<uint8_t> bytes, uint8_t first) {
        bytes[0] = first;
        return bytes;
    };
    // 0xF0 is 0x70 with the top bit set, so that bit must be ignored when the format is chosen.
    // The descriptor format keeps its codes in bytes 1 to 3, which is why four bytes are enough
    // for it.
    const SenseCase cases[] = {
        {"fixed, exactly 14 bytes", fixed, std::array<uint8_t, 3>{0x05, 0x24, 0x01}},
        {"fixed with the valid bit", withFirst(fixed, 0xF0), std::array<uint8_t, 3>{0x05, 0x24, 0x01}},
        {"fixed, deferred", withFirst(fixed, 0x71), std::array<uint8_t, 3>{0x05, 0x24, 0x01}},
        {"fixed, 13 bytes", std::vector<uint8_t>(fixed.begin(), fixed.end() - 1), std::nullopt},
        {"descriptor, exactly 4 bytes", {0x72, 0x06, 0x29, 0x02}, std::array<uint8_t, 3>{0x06, 0x29, 0x02}},
        {"descriptor, 3 bytes", {0x72, 0x06, 0x29}, std::nullopt},
        {"no sense response code", withFirst(fixed, 0x7F), std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto &c : cases) {
        auto sense = krvadm::parseSense(c.bytes);
        // Asserted, not expected: once both agree, the dereference of keyAscAscq below is valid
        // whenever sense holds a value.
        ASSERT_EQ(sense.has_value(), c.keyAscAscq.has_value()) << c.name;
        if (sense) {
            EXPECT_EQ((std::array<uint8_t, 3>{sense->key, sense->asc, sense->ascq}), *c.keyAscAscq) << c.name;
        }
    }
}

TEST(KrvadmReportLuns, ListsTheTargetsLuns) {
    auto out = jsonOf(std::string("report-luns 1 ") + kArray);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2]["lun"], 2);
    EXPECT_EQ(out[2]["addressing"], "peripheral");
    EXPECT_EQ(out[2]["fcp_lun"], "0002000000000000");
}

// Decimal units unless --binary, as luns shows them.
TEST(KrvadmCapacity, GivesBytesAndHumanUnits) {
    // 26214400 blocks of 4096 bytes are 107374182400 bytes: 107.37 in units of 10^9, and exactly
    // 100 in units of 2^30, which --binary shows.
    auto out = jsonOf(std::string("capacity 1 ") + kArray + " 2");
    EXPECT_EQ(out["block_size"], 4096);
    EXPECT_EQ(out["blocks"], 26214400);
    EXPECT_EQ(out["capacity_bytes"], 107374182400ull);
    EXPECT_EQ(out["capacity"], "107.37 GB");
    EXPECT_EQ(out["larger_than_reported"], false);
    EXPECT_EQ(jsonOf(std::string("capacity 1 ") + kArray + " 2 --binary")["capacity"], "100.00 GiB");
    // The same capacity through --v1 and in the output for people. The text is searched for the
    // figure alone, so the layout around it may change.
    Outcome human = krvadm(std::string("capacity 1 ") + kArray + " 2 --v1 --binary");
    ASSERT_EQ(human.exitCode, 0) << human.err;
    EXPECT_NE(human.out.find("100.00 GiB"), std::string::npos) << human.out;
}

// The identity of a LUN from its device identification page, as udev
// (/dev/disk/by-id/scsi-ID) and multipath (the WWID) write it.
struct IdentityCase {
    const char *name;
    std::vector<uint8_t> designators; // the page's body
    std::optional<std::string> identity;
};

class KrvadmLunIdentity : public ::testing::TestWithParam<IdentityCase> {};

// The expected identity is the designator's type digit followed by its value, so NAA 60 01 gives
// 36001. NAA is preferred to EUI-64 and EUI-64 to T10, whatever their order in the page: the cases
// put T10 first.
TEST_P(KrvadmLunIdentity, IsTheLogicalUnitsDesignatorOfTheFirstKind) {
    const auto &body = GetParam().designators;
    // Builds the page's four-byte header with the body's length in two bytes, high byte first. The
    // twelve bytes of the Naa case give 00 83 00 0c, and an empty body leaves the header alone.
    std::vector<uint8_t> page{0x00, 0x83, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
    page.insert(page.end(), body.begin(), body.end());
    EXPECT_EQ(krvadm::lunIdentity(page), GetParam().identity);
}

// Designator headers: code set (1 binary, 2 ASCII), association and type
// (0x03 NAA of the logical unit, 0x13 NAA of the target port, 0x02 EUI-64,
// 0x01 T10 vendor id, 0x08 SCSI name), length.
INSTANTIATE_TEST_SUITE_P(
    Designators, KrvadmLunIdentity,
    ::testing::Values(
        IdentityCase{"Naa", {0x01, 0x03, 0x00, 0x08, 0x50, 0x06, 0x01, 0x60, 0xc1, 0xe0, 0x00, 0x10},
                     "350060160c1e00010"},
        IdentityCase{"NaaOverEui64AndT10",
                     {0x02, 0x01, 0x00, 0x04, 'A', 'B', ' ', 'C', 0x01, 0x02, 0x00, 0x02, 0xab, 0xcd, 0x01, 0x03,
                      0x00, 0x02, 0x60, 0x01},
                     "36001"},
        IdentityCase{"Eui64OverT10", {0x02, 0x01, 0x00, 0x04, 'A', 'B', ' ', 'C', 0x01, 0x02, 0x00, 0x02, 0xab, 0xcd},
                     "2abcd"},
        IdentityCase{"T10WithItsBlanksJoined", {0x02, 0x01, 0x00, 0x06, 'V', 'E', 'N', ' ', 'I', 'D'}, "1VEN_ID"},
        IdentityCase{"ScsiName", {0x03, 0x08, 0x00, 0x04, 'i', 'q', 'n', '.'}, "8iqn."},
        IdentityCase{"OnlyTheTargetPortsIsNone", {0x01, 0x13, 0x00, 0x02, 0x50, 0x01}, std::nullopt},
        IdentityCase{"CutShortKeepsWhatThereIs", {0x01, 0x03, 0x00, 0x08, 0x60, 0x01}, "36001"},
        IdentityCase{"EmptyPage", {}, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// READ CAPACITY(16): the last LBA in eight bytes, the block length in four.
TEST(KrvadmCapacity, ReadCapacity16TellsUnitsOfMoreThan2To32Blocks) {
    // Bytes 0 to 7 are the last LBA and 8 to 11 the block length, high byte first. The 0x02 in
    // byte 10 therefore means 0x200, or 512.
    std::vector<uint8_t> d(32, 0);
    d[3] = 0x01; // last LBA 0x00000001_FFFFFFFF
    std::fill(d.begin() + 4, d.begin() + 8, 0xFF);
    d[10] = 0x02; // 512
    auto c = krvadm::parseCapacity16(d);
    ASSERT_TRUE(c);
    // One more than the last LBA: 0x1FFFFFFFF + 1 is 2^33 blocks, and times 512 that is 2^42
    // bytes. Arithmetic in 32 bits would lose both.
    EXPECT_EQ(c->blocks, 8589934592ull);
    EXPECT_EQ(c->bytes, 4398046511104ull);
    EXPECT_FALSE(c->beyond);
    // Eight bytes of LBA and four of length need twelve, so eleven must give no result.
    EXPECT_FALSE(krvadm::parseCapacity16(std::vector<uint8_t>(11, 0))) << "shorter than its last LBA and length";
}

class KrvadmScsiRefuses : public ::testing::TestWithParam<RefusedLine> {};

TEST_P(KrvadmScsiRefuses, WithAMessageOnStandardError) {
    Outcome run = krvadm(GetParam().args);
    expectRefused(run, GetParam());
}

// Lines with status 1 are well formed and fail at the adapter or the target: LUN 7 is not one of
// the array's, and adapter 0 never discovered kArray. Lines with status 2 are refused as command
// lines: a WWN of three bytes, a LUN in words, a page one past the largest byte, a missing target.
INSTANTIATE_TEST_SUITE_P(
    Lines, KrvadmScsiRefuses,
    ::testing::Values(
        RefusedLine{std::string("capacity 1 ") + kTape, 1,
                "READ CAPACITY: check condition: ILLEGAL REQUEST, INVALID COMMAND OPERATION CODE"},
        RefusedLine{std::string("capacity 1 ") + kArray + " 7 --v1", 1,
                "check condition: ILLEGAL REQUEST, LOGICAL UNIT NOT SUPPORTED (asc 0x25, ascq 0x00)"},
        RefusedLine{std::string("inquiry 1 ") + kArray + " --page 0xb0", 1, "INVALID FIELD IN CDB"},
        RefusedLine{std::string("report-luns 0 ") + kArray, 1, "adapter 0 has not discovered target port"},
        RefusedLine{std::string("report-luns 0 ") + kArray + " --v1", 1, "REPORT LUNS failed: illegal WWN"},
        RefusedLine{"inquiry 1 50:06:01", 2, "not a port WWN: 50:06:01"},
        RefusedLine{std::string("inquiry 1 ") + kArray + " five", 2, "not a LUN: five"},
        RefusedLine{std::string("inquiry 1 ") + kArray + " --page 256", 2,
                    "--page: expected a number from 0 to 255, not \"256\""},
        RefusedLine{"targets 9", 1, "no adapter 9"}, RefusedLine{"inquiry 1", 2, "TARGET-WWPN"}));

} // namespace

// The version 2 SCSI commands: the FCP_CMND they build, the local port
// check, and how the FCP_RSP becomes the caller's status, sizes and sense.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "korvan/scsi.h"
#include "korvan/targets.h"
#include "support/overstated_exchange.h"
#include "support/scsi_world.h"

namespace {

using namespace korvan::test;

// Drives the three version 2 SCSI commands through one helper, run, which takes the command to
// send and a bundle of output buffers. Response and sense start as 0xAA and the status as 0xEE, so
// a byte left alone can be told from one written as zero. The tests compare the returned status,
// sizes and bytes with the expected ones, and use the journal to see what was sent, or that
// nothing was. Helpers that read the journal count records since it was last cleared, so a test
// that sends several commands must clear it or read it in between.
struct Outputs {
    std::vector<uint8_t> response;
    HBA_UINT32 responseSize = 0;
    HBA_UINT8 status = 0xEE;
    std::vector<uint8_t> sense;
    HBA_UINT32 senseSize = 0;
    // The response vector has at least one byte, so size 0 still passes a usable address. The
    // sense vector has 32 bytes beyond what the library is told of: room for 18 allocates 50, and
    // bytes 18 to 49 are guards.
    explicit Outputs(HBA_UINT32 size = 255, HBA_UINT32 senseRoom = 96)
        : response(std::max<HBA_UINT32>(size, 1), 0xAA), responseSize(size), sense(senseRoom + 32, 0xAA),
          senseSize(senseRoom) {}
};

enum class Command { Inquiry, ReportLuns, ReadCapacity };

// Both size fields go in as the room available and come back as the length returned. REPORT LUNS
// ignores lun, and only INQUIRY uses cdb1 and cdb2.
HBA_STATUS run(Command c, HBA_HANDLE h, HBA_WWN local, HBA_WWN target, uint64_t lun, Outputs &o, uint8_t cdb1 = 0,
               uint8_t cdb2 = 0) {
    auto fcLun = static_cast<HBA_UINT64>(lun);
    switch (c) {
    case Command::Inquiry:
        return KORVAN_ScsiInquiryV2(h, local, target, fcLun, cdb1, cdb2, o.response.data(), &o.responseSize,
                                    &o.status, o.sense.data(), &o.senseSize);
    case Command::ReportLuns:
        return KORVAN_ScsiReportLunsV2(h, local, target, o.response.data(), &o.responseSize, &o.status,
                                       o.sense.data(), &o.senseSize);
    case Command::ReadCapacity:
        return KORVAN_ScsiReadCapacityV2(h, local, target, fcLun, o.response.data(), &o.responseSize, &o.status,
                                         o.sense.data(), &o.senseSize);
    }
    return HBA_STATUS_ERROR;
}

class ScsiV2 : public ScsiWorldTest {
  protected:
    void SetUp() override {
        ScsiWorldTest::SetUp();
        open();
    }
    // The FCP_CMND of the only exchange since the journal was cleared.
    static std::vector<uint8_t> sentCommand() {
        // EXPECT is used because an ASSERT cannot return from a function with a result; the empty
        // case is therefore handled by hand. Buffer 0 of the record is the target's WWN and buffer
        // 1 the command.
        auto calls = journalOf("SendFcpCmd");
        EXPECT_EQ(calls.size(), 1u);
        return calls.empty() ? std::vector<uint8_t>{} : calls[0].buffers.at(1);
    }
};

struct CommandCase {
    Command command;
    HBA_UINT32 size;
    // A case lists only the leading bytes. Aggregate initialization zeroes the rest, so the
    // comparison also proves that the unused CDB bytes are sent as zero.
    std::array<uint8_t, 16> cdb;
};

class FcpCommand : public ScsiV2, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(FcpCommand, CarriesTheLunCdbAndDataLength) {
    const CommandCase &c = GetParam();
    // Eight different bytes make a swapped or shifted LUN visible. REPORT LUNS takes no LUN from
    // the caller, so zero is expected there.
    uint64_t lun = c.command == Command::ReportLuns ? 0 : 0x0102030405060708ull;
    Outputs o(c.size);
    // The result is not checked: only the bytes sent matter here, whatever the target answers.
    run(c.command, adapter0, kPort0, kTargetA, lun, o, 0x01, 0x83);
    // The 32 bytes are the LUN at 0, control bytes at 8, the CDB at 12 and the data length at 28,
    // with numbers in big-endian order.
    std::vector<uint8_t> expected(32, 0);
    for (int i = 0; i < 8; ++i)
        expected[i] = static_cast<uint8_t>(lun >> (56 - 8 * i));
    // The read-data flag in the last control byte, since these commands only bring data in.
    expected[11] = 0x02;
    std::copy(c.cdb.begin(), c.cdb.end(), expected.begin() + 12);
    // The full buffer size goes here even where the CDB cannot hold it: for 0x10000 these bytes
    // are 00 01 00 00 while the INQUIRY CDB says FF FF.
    for (int i = 0; i < 4; ++i)
        expected[28 + i] = static_cast<uint8_t>(c.size >> (24 - 8 * i));
    EXPECT_EQ(sentCommand(), expected);
    auto calls = journalOf("SendFcpCmd");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<uint64_t>{32, c.size, 160}));
    EXPECT_EQ(calls[0].buffers.at(0), std::vector<uint8_t>(kTargetA.wwn, kTargetA.wwn + 8));
}

// INQUIRY has a two-byte allocation length at CDB byte 3, REPORT LUNS a four-byte one at byte 6,
// so 0x12345 fits there uncut. READ CAPACITY has none, so its CDB is the same for 8 and 4096.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FcpCommand,
    ::testing::Values(CommandCase{Command::Inquiry, 0x1234, {0x12, 0x01, 0x83, 0x12, 0x34}},
                      CommandCase{Command::Inquiry, 36, {0x12, 0x01, 0x83, 0x00, 36}},
                      CommandCase{Command::Inquiry, 0, {0x12, 0x01, 0x83, 0x00, 0x00}},
                      // The allocation length holds at most 0xFFFF; more is not cut to its low bits.
                      CommandCase{Command::Inquiry, 0x10000, {0x12, 0x01, 0x83, 0xFF, 0xFF}},
                      CommandCase{Command::ReportLuns, 4096, {0xA0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x10, 0x00}},
                      CommandCase{Command::ReportLuns, 0x12345, {0xA0, 0, 0, 0, 0, 0, 0x00, 0x01, 0x23, 0x45}},
                      CommandCase{Command::ReadCapacity, 8, {0x25}},
                      CommandCase{Command::ReadCapacity, 4096, {0x25}}));

TEST_F(ScsiV2, GoodInquiryReturnsItsDataLengthAndClearedSense) {
    Outputs o(255, 18);
    ASSERT_EQ(run(Command::Inquiry, adapter0, kPort0, kTargetA, kLun0, o), HBA_STATUS_OK);
    EXPECT_EQ(o.status, 0);
    // The size drops from the 255 offered to the 36 bytes the target sent. Byte 200 below lies
    // past those, so its zero comes from clearing and not from the data.
    EXPECT_EQ(o.responseSize, 36u);
    EXPECT_EQ(std::string(o.response.begin() + 16, o.response.begin() + 27), "ARRAY-A LUN");
    EXPECT_EQ(o.response[200], 0) << "the whole response size is cleared";
    EXPECT_EQ(o.senseSize, 18u);
    EXPECT_TRUE(std::all_of(o.sense.begin(), o.sense.begin() + 18, [](uint8_t b) { return b == 0; }))
        << "sense bytes are copied, zero, even for a good status";
}

struct SenseCase {
    HBA_UINT32 given, returned;
};

class SenseSize : public ScsiV2, public ::testing::WithParamInterface<SenseCase> {};

TEST_P(SenseSize, IsBoundedTo128) {
    // A LUN the target lacks is used to provoke a check condition, which brings sense data back
    // with the failing result.
    Outputs o(8, GetParam().given);
    EXPECT_EQ(run(Command::ReadCapacity, adapter0, kPort0, kTargetA, kMissingLun, o),
              HBA_STATUS_SCSI_CHECK_CONDITION);
    EXPECT_EQ(o.status, 0x02);
    EXPECT_EQ(o.senseSize, GetParam().returned);
    // Smaller buffers do not reach byte 12. In fixed-format sense 0x70 is the response code, key 5
    // an illegal request and 0x25 an unsupported logical unit.
    if (GetParam().returned >= 18) {
        EXPECT_EQ(o.sense[0], 0x70);
        EXPECT_EQ(o.sense[2], 0x05);
        EXPECT_EQ(o.sense[12], 0x25);
    }
    // This index is the first guard byte. With a size of 0 it is sense[0], so nothing at all may
    // be written.
    EXPECT_EQ(o.sense[GetParam().given], 0xAA) << "nothing past the caller's sense size";
}

INSTANTIATE_TEST_SUITE_P(Sizes, SenseSize,
                         ::testing::Values(SenseCase{200, 128}, SenseCase{128, 128}, SenseCase{18, 18},
                                           SenseCase{4, 4}, SenseCase{0, 0}));

TEST_F(ScsiV2, OnlyCheckConditionChangesTheResult) {
    // BUSY is held for the first command only. It still returns HBA_STATUS_OK, so a caller must
    // look at the SCSI status as well as the result.
    ASSERT_EQ(pqdsim_hold_scsi_status(0, kTargetA.wwn, kLun0, 0x08, 1), 0);
    Outputs busy;
    EXPECT_EQ(run(Command::Inquiry, adapter0, kPort0, kTargetA, kLun0, busy), HBA_STATUS_OK);
    EXPECT_EQ(busy.status, 0x08);
    EXPECT_EQ(busy.responseSize, 0u);
    Outputs check;
    // Asking for vital product data page 0xB1 makes the target refuse the CDB: 0x24 is the code
    // for an invalid field in it.
    EXPECT_EQ(run(Command::Inquiry, adapter0, kPort0, kTargetA, kLun0, check, 0x01, 0xB1),
              HBA_STATUS_SCSI_CHECK_CONDITION);
    EXPECT_EQ(check.status, 0x02);
    EXPECT_EQ(check.sense[12], 0x24);
}

// An access library that says it sent more than the buffer holds: the
// caller hears of its own buffer's size, never more.
TEST_F(ScsiV2, ADataLengthOverTheBufferIsCutToTheBuffer) {
    for (Command c : {Command::Inquiry, Command::ReportLuns, Command::ReadCapacity}) {
        Outputs o(8);
        // Armed again before each command. The buffer holds 8 bytes, so 8 must come back however
        // much the exchange claims.
        overstateExchanges(1, 1000);
        run(c, adapter0, kPort0, kTargetA, kLun0, o);
        EXPECT_EQ(o.responseSize, 8u) << static_cast<int>(c);
    }
}

TEST_F(ScsiV2, AFailedExchangeGivesErrorWhateverTheCause) {
    // The injected status is a specific one, yet the caller gets the general HBA_STATUS_ERROR.
    pqdsim_fail_call("SendFcpCmd", 1, HBA_STATUS_ERROR_TARGET_BUSY);
    Outputs injected;
    EXPECT_EQ(run(Command::Inquiry, adapter0, kPort0, kTargetA, kLun0, injected), HBA_STATUS_ERROR);
    // The field started as 0xEE, so zero shows it is written even when the exchange fails.
    EXPECT_EQ(injected.status, 0);
    Outputs unknown;
    EXPECT_EQ(run(Command::Inquiry, adapter0, kPort0, kNoSuchPort, kLun0, unknown), HBA_STATUS_ERROR);
}

struct LocalPortCase {
    const char *what;
    HBA_WWN local;
    HBA_STATUS status;
};

class LocalPort : public ScsiV2, public ::testing::WithParamInterface<LocalPortCase> {};

TEST_P(LocalPort, MustBeOneOfTheAdaptersPorts) {
    for (Command c : {Command::Inquiry, Command::ReportLuns, Command::ReadCapacity}) {
        // Cleared for each command, so the count below belongs to this command alone.
        pqdsim_journal_clear();
        Outputs o(255);
        EXPECT_EQ(run(c, adapter0, GetParam().local, kTargetA, kLun0, o), GetParam().status);
        EXPECT_EQ(journalOf("SendFcpCmd").size(), GetParam().status == HBA_STATUS_OK ? 1u : 0u);
        if (GetParam().status != HBA_STATUS_OK) {
            // The refusal must come before the response buffer is cleared, or this byte would be
            // zero.
            EXPECT_EQ(o.response[0], 0xAA) << "nothing touched";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ports, LocalPort,
    ::testing::Values(LocalPortCase{"first", kPort0, HBA_STATUS_OK},
                      LocalPortCase{"second, last byte zero", kPort1, HBA_STATUS_OK},
                      LocalPortCase{"another adapter's", kOtherAdapterPort, HBA_STATUS_ERROR_ILLEGAL_WWN},
                      LocalPortCase{"a target's", kTargetA, HBA_STATUS_ERROR_ILLEGAL_WWN},
                      // Equal up to a zero byte is not equal: a WWN is eight bytes, never text.
                      LocalPortCase{"port 1 cut at its zero byte", wwn({0x10, 0, 0, 0xe0, 0x8b, 0, 0x01, 0x7f}),
                                    HBA_STATUS_ERROR_ILLEGAL_WWN}),
    [](const auto &info) { return std::to_string(info.index); });

TEST_F(ScsiV2, TheSecondPortIsFoundAfterTheFirst) {
    Outputs o;
    ASSERT_EQ(run(Command::Inquiry, adapter0, kPort1, kTargetB, 0x0100000000000000ull, o), HBA_STATUS_OK);
    // Only the last two records are compared, so earlier reads of port attributes do no harm. They
    // must be port 0, then port 1, with the search ending at the match.
    auto ports = journalOf("GetAdapterPortAttributes");
    ASSERT_GE(ports.size(), 2u);
    EXPECT_EQ(ports[ports.size() - 2].args.at(0), 0u);
    EXPECT_EQ(ports.back().args.at(0), 1u);
}

TEST_F(ScsiV2, AnAdapterWithoutPortsRefusesEveryCommand) {
    for (Command c : {Command::Inquiry, Command::ReportLuns, Command::ReadCapacity}) {
        Outputs o;
        EXPECT_EQ(run(c, noPorts, kPort0, kTargetA, kLun0, o), HBA_STATUS_ERROR_ILLEGAL_WWN);
    }
    EXPECT_TRUE(journalOf("SendFcpCmd").empty());
}

class MissingOutput : public ScsiV2, public ::testing::WithParamInterface<int> {};

TEST_P(MissingOutput, IsRefusedBeforeTheHandleIsLookedAt) {
    Outputs o;
    void *response = o.response.data();
    HBA_UINT32 *responseSize = &o.responseSize;
    HBA_UINT8 *status = &o.status;
    void *sense = o.sense.data();
    HBA_UINT32 *senseSize = &o.senseSize;
    switch (GetParam()) {
    case 0: response = nullptr; break;
    case 1: responseSize = nullptr; break;
    case 2: status = nullptr; break;
    case 3: sense = nullptr; break;
    default: senseSize = nullptr; break;
    }
    // Were the handle checked first, a handle error would come back instead of
    // HBA_STATUS_ERROR_ARG.
    const HBA_HANDLE closed = 0;
    EXPECT_EQ(KORVAN_ScsiInquiryV2(closed, kPort0, kTargetA, 0, 0, 0, response, responseSize, status, sense,
                                   senseSize),
              HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(KORVAN_ScsiReportLunsV2(closed, kPort0, kTargetA, response, responseSize, status, sense, senseSize),
              HBA_STATUS_ERROR_ARG);
    EXPECT_EQ(KORVAN_ScsiReadCapacityV2(closed, kPort0, kTargetA, 0, response, responseSize, status, sense,
                                        senseSize),
              HBA_STATUS_ERROR_ARG);
    EXPECT_TRUE(journal().empty());
}

// Yields 0 to 4, one for each output pointer. Another output needs both a case in the switch and a
// wider range.
INSTANTIATE_TEST_SUITE_P(Addresses, MissingOutput, ::testing::Range(0, 5));

TEST_F(ScsiV2, ABadHandleIsRefused) {
    KORVAN_CloseAdapter(adapter1);
    Outputs o;
    EXPECT_EQ(run(Command::Inquiry, adapter1, kOtherAdapterPort, kTargetA, kLun0, o),
              HBA_STATUS_ERROR_ILLEGAL_INDEX);
    // Not even the adapter's port attributes are read for a closed handle.
    EXPECT_TRUE(journal().empty());
}

struct FarLun {
    uint64_t fcpLun;
    const char *serial;
};

class LunAddressing : public ScsiV2, public ::testing::WithParamInterface<FarLun> {};

// The 64-bit LUN reaches the target as the same eight bytes, whatever its
// addressing method, and REPORT LUNS lists it as those bytes.
TEST_P(LunAddressing, ReachesTheTargetAndComesBackUnchanged) {
    uint64_t lun = GetParam().fcpLun;
    Outputs page(64);
    ASSERT_EQ(run(Command::Inquiry, adapter0, kPort1, kTargetB, lun, page, 0x01, 0x80), HBA_STATUS_OK);
    // In the unit serial number page, byte 3 is the length of the text that starts at byte 4.
    EXPECT_EQ(std::string(page.response.begin() + 4, page.response.begin() + 4 + page.response[3]),
              GetParam().serial);
    // Must stay ahead of REPORT LUNS, because sentCommand accepts exactly one exchange in the
    // journal.
    EXPECT_EQ(bigEndian(sentCommand().data(), 8), lun);

    Outputs list(4096);
    ASSERT_EQ(run(Command::ReportLuns, adapter0, kPort1, kTargetB, 0, list), HBA_STATUS_OK);
    std::vector<uint64_t> reported;
    // Entries of eight bytes follow an eight-byte header. A returned size of 24 gives the entries
    // at 8 and 16; a partial one at the end is left out.
    for (std::size_t at = 8; at + 8 <= list.responseSize; at += 8)
        reported.push_back(bigEndian(list.response.data() + at, 8));
    EXPECT_NE(std::find(reported.begin(), reported.end(), lun), reported.end());
}

// Flat addressing sets the top bits to 01: 0x412C without 0x4000 is 0x012C, which is 300, and
// 0x4400 gives 1024. The last case fills all eight bytes.
INSTANTIATE_TEST_SUITE_P(Luns, LunAddressing,
                         ::testing::Values(FarLun{0x0100000000000000ull, "SN-256"},
                                           FarLun{0x03FF000000000000ull, "SN-1023"},
                                           FarLun{0x412C000000000000ull, "SN-FLAT-300"},
                                           FarLun{0x4400000000000000ull, "SN-FLAT-1024"},
                                           FarLun{0x4123456789ABCDEFull, "SN-EIGHT"}));

TEST_F(ScsiV2, MappedLunsAnswerAtTheLunsTheMappingReports) {
    std::vector<uint8_t> room(sizeof(HBA_FCPTARGETMAPPINGV2) + 8 * sizeof(HBA_FCPSCSIENTRYV2));
    auto *mapping = reinterpret_cast<HBA_FCPTARGETMAPPINGV2 *>(room.data());
    // Goes in as the number of entries there is room for and comes back as the number filled.
    mapping->NumberOfEntries = 8;
    ASSERT_EQ(KORVAN_GetFcpTargetMappingV2(adapter0, kPort1, mapping), HBA_STATUS_OK);
    ASSERT_EQ(mapping->NumberOfEntries, 4u) << "the eight-byte LUN has no 32-bit OS LUN to map";
    const HBA_FCPSCSIENTRYV2 *entries = mapping->entry;
    for (HBA_UINT32 i = 0; i < mapping->NumberOfEntries; ++i) {
        Outputs o(8);
        // The mapping's LUN is passed on without any byte swapping, so the mapping and the
        // commands must use the same form.
        EXPECT_EQ(run(Command::ReadCapacity, adapter0, kPort1, entries[i].FcpId.PortWWN,
                      uint64_t(entries[i].FcpId.FcpLun), o),
                  HBA_STATUS_OK)
            << "entry " << i;
        EXPECT_EQ(o.responseSize, 8u);
    }
}

} // namespace

// The simulated target ports as an initiator sees them through SendFcpCmd:
// the data and FCP_RSP of each command, the sense data of each refusal, and
// the exchanges that cannot be made.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "pqd/pqd.h"
#include "support/scsi_world.h"
#include "support/sim_fixture.h"

namespace {

using namespace korvan::test;

using Cdb = std::array<uint8_t, 16>;

constexpr uint8_t kCheckCondition = 0x02;
constexpr uint8_t kIllegalRequest = 0x05;

// The accessors use fixed FCP_RSP offsets: flags in byte 10, SCSI status in 11, residual at 12,
// sense length at 16 and response information length at 20. Sense data starts at 32 because the
// 24-byte header is followed by 8 bytes of response information. Were that length to change,
// senseKey() and asc() would read the wrong bytes.
struct Exchange {
    HBA_STATUS status = 0;
    std::vector<uint8_t> data;
    std::vector<uint8_t> rsp;
    uint8_t scsiStatus() const { return rsp.at(11); }
    uint8_t senseKey() const { return rsp.at(32 + 2) & 0x0F; }
    uint8_t asc() const { return rsp.at(32 + 12); }
    // FCP fields are big-endian, so the word is put together byte by byte, whatever the host's
    // order.
    uint32_t word(std::size_t at) const {
        return uint32_t(rsp.at(at)) << 24 | uint32_t(rsp.at(at + 1)) << 16 | uint32_t(rsp.at(at + 2)) << 8 |
               rsp.at(at + 3);
    }
};

class ScsiTarget : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        start(scsiWorld());
    }

    // Builds the 32-byte FCP_CMND by hand: the LUN in bytes 0 to 7, task management in 10, flags
    // in 11, the CDB from 12 and FCP_DL in the last four. Flag 0x02 announces read data. fcpDl is
    // what the command claims and room is what the buffer holds, kept apart so that tests can make
    // either the tighter limit.
    static Exchange send(HBA_WWN target, uint64_t lun, const Cdb &cdb, uint32_t fcpDl, uint32_t room = 4096,
                         uint8_t flags = 0x02, uint8_t taskManagement = 0) {
        std::array<uint8_t, 32> cmnd{};
        for (int i = 0; i < 8; ++i)
            cmnd[i] = static_cast<uint8_t>(lun >> (56 - 8 * i));
        cmnd[10] = taskManagement;
        cmnd[11] = flags;
        std::copy(cdb.begin(), cdb.end(), cmnd.begin() + 12);
        for (int i = 0; i < 4; ++i)
            cmnd[28 + i] = static_cast<uint8_t>(fcpDl >> (24 - 8 * i));
        Exchange x;
        x.data.assign(room, 0xEE);
        x.rsp.assign(160, 0);
        HBA_UINT32 dataSize = room, rspSize = 160;
        x.status = SendFcpCmd(0, &target, cmnd.data(), 32, x.data.data(), &dataSize, x.rsp.data(), &rspSize);
        x.data.resize(dataSize);
        // Keeps at least 160 bytes whatever size is reported, so the fixed offsets stay readable
        // after a failed exchange, where they still hold the initial zeros.
        x.rsp.resize(std::max<HBA_UINT32>(rspSize, 160));
        return x;
    }

    // The allocation length is big-endian in bytes 3 and 4, and the bytes not listed are zero. A
    // nonzero page goes with evpd 1; without it the target refuses the command.
    static Cdb inquiry(uint8_t evpd, uint8_t page, uint16_t allocation = 255) {
        return {0x12, evpd, page, static_cast<uint8_t>(allocation >> 8), static_cast<uint8_t>(allocation)};
    }
    static Cdb reportLuns(uint32_t allocation) {
        return {0xA0, 0, 0, 0, 0, 0, static_cast<uint8_t>(allocation >> 24), static_cast<uint8_t>(allocation >> 16),
                static_cast<uint8_t>(allocation >> 8), static_cast<uint8_t>(allocation)};
    }
    static constexpr Cdb kReadCapacity{0x25};
};

// The range must lie inside the data, so check the size before calling.
std::string text(const std::vector<uint8_t> &d, std::size_t at, std::size_t n) {
    return std::string(d.begin() + at, d.begin() + at + n);
}

TEST_F(ScsiTarget, StandardInquiryCarriesTheIdentity) {
    Exchange x = send(kTargetA, kLun0, inquiry(0, 0), 255);
    ASSERT_EQ(x.status, HBA_STATUS_OK);
    ASSERT_EQ(x.data.size(), 36u);
    EXPECT_EQ(x.data[0], 0x00); // connected disk
    EXPECT_EQ(text(x.data, 8, 8), "ARRAYCO ");
    EXPECT_EQ(text(x.data, 16, 16), "ARRAY-A LUN     ");
    EXPECT_EQ(text(x.data, 32, 4), "0531");
    EXPECT_EQ(x.scsiStatus(), 0x00);
    // Underrun: 255 offered, 36 sent; response information, no sense.
    EXPECT_EQ(x.rsp[10], 0x08 | 0x01);
    // The residual is what was offered but not sent, 219 bytes here.
    EXPECT_EQ(x.word(12), 255u - 36u);
    EXPECT_EQ(x.word(20), 8u);
}

TEST_F(ScsiTarget, AnAddressWithoutAUnitAnswersInquiryAsNotConnected) {
    Exchange x = send(kTargetA, kMissingLun, inquiry(0, 0), 36);
    ASSERT_EQ(x.status, HBA_STATUS_OK);
    EXPECT_EQ(x.scsiStatus(), 0x00);
    // Peripheral qualifier 3 with device type 0x1F means that no unit can be at this address.
    // INQUIRY reports this with good status, while other commands to the same LUN end in a check
    // condition.
    EXPECT_EQ(x.data.at(0), 0x7F);
}

TEST_F(ScsiTarget, VitalProductDataPages) {
    Exchange pages = send(kTargetA, kLun1, inquiry(1, 0x00), 255);
    // Byte 3 counts the page codes that follow: three of them, the list page itself included.
    EXPECT_EQ(pages.data, (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x03, 0x00, 0x80, 0x83}));
    Exchange serial = send(kTargetA, kLun1, inquiry(1, 0x80), 255);
    EXPECT_EQ(serial.data.at(1), 0x80);
    EXPECT_EQ(serial.data.at(3), 5);
    EXPECT_EQ(text(serial.data, 4, 5), "SN-A1");
    Exchange ids = send(kTargetA, kLun1, inquiry(1, 0x83), 255);
    // 24 is two designators of 12 bytes, each a 4-byte header and an 8-byte name. In the second,
    // 0x93 combines the protocol-valid bit 0x80, the target port association 0x10 and the NAA type
    // 3.
    const std::vector<uint8_t> expected{0x00, 0x83, 0x00, 24,
                                        // LU designator, NAA, binary
                                        0x01, 0x03, 0x00, 8, 0x50, 0x06, 0x01, 0x60, 0, 0, 0, 0x11,
                                        // target port designator: FCP, the port WWN
                                        0x01, 0x93, 0x00, 8, 0x50, 0x06, 0x01, 0x61, 0, 0, 0, 0x10};
    EXPECT_EQ(ids.data, expected);
}

TEST_F(ScsiTarget, TheAllocationLengthLimitsTheData) {
    Exchange x = send(kTargetA, kLun0, inquiry(0, 0, 10), 255);
    EXPECT_EQ(x.data.size(), 10u);
    // 31 is the full 36 bytes less the 5 up to and including this field. It does not shrink with
    // the allocation length, so an initiator can tell how much to ask for next.
    EXPECT_EQ(x.data[4], 31) << "the additional length still tells the full size";
}

TEST_F(ScsiTarget, FcpDlAndTheBufferLimitTheData) {
    // The target has 36 bytes and FCP_DL allows 20, so the overrun flag is set with a residual of
    // 16. In the second call the command allows enough and the 12-byte buffer is the limit.
    Exchange shortDl = send(kTargetA, kLun0, inquiry(0, 0), 20);
    EXPECT_EQ(shortDl.data.size(), 20u);
    EXPECT_EQ(shortDl.rsp[10] & 0x04, 0x04) << "overrun";
    EXPECT_EQ(shortDl.word(12), 16u);
    Exchange smallBuffer = send(kTargetA, kLun0, inquiry(0, 0), 255, 12);
    EXPECT_EQ(smallBuffer.data.size(), 12u);
}

TEST_F(ScsiTarget, ReportLunsListsEveryLun) {
    Exchange x = send(kTargetA, kLun0, reportLuns(4096), 4096);
    ASSERT_EQ(x.scsiStatus(), 0x00);
    // An 8-byte header and four LUNs of 8 bytes each. The header counts only the list, hence 32.
    // The LUN number is in the second byte of an entry, so offsets 17 and 33 belong to the second
    // and the fourth.
    ASSERT_EQ(x.data.size(), 8u + 4 * 8);
    EXPECT_EQ(x.data[3], 32);
    EXPECT_EQ(x.data[8 + 8 + 1], 0x01);
    EXPECT_EQ(x.data[8 + 24 + 1], 0x03);
    // Cut to the allocation length, the list length still counts them all.
    Exchange cut = send(kTargetA, kLun0, reportLuns(16), 4096);
    EXPECT_EQ(cut.data.size(), 16u);
    EXPECT_EQ(cut.data[3], 32);
}

TEST_F(ScsiTarget, ReadCapacityGivesTheLastBlockAndItsSize) {
    Exchange x = send(kTargetA, kLun1, kReadCapacity, 8);
    // The first word is the address of the last block, not the count: 7 means 8 blocks, here of
    // 0x1000 bytes.
    EXPECT_EQ(x.data, (std::vector<uint8_t>{0, 0, 0, 7, 0, 0, 0x10, 0x00}));
    Exchange big = send(kTargetA, kBigDiskLun, kReadCapacity, 8);
    EXPECT_EQ(big.data, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x02, 0x00}))
        << "above 2^32 blocks READ CAPACITY(10) says to ask READ CAPACITY(16)";
}

struct Refusal {
    const char *what;
    uint64_t lun;
    Cdb cdb;
    uint8_t asc;
    int fieldByte; // -1: no field pointer
};

class ScsiRefusal : public ScsiTarget, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ScsiRefusal, IsACheckConditionWithIllegalRequestSense) {
    const Refusal &r = GetParam();
    Exchange x = send(kTargetA, r.lun, r.cdb, 255);
    ASSERT_EQ(x.status, HBA_STATUS_OK) << "the exchange itself completes";
    EXPECT_EQ(x.scsiStatus(), kCheckCondition);
    EXPECT_EQ(x.data.size(), 0u);
    EXPECT_EQ(x.rsp[10] & 0x03, 0x03) << "response information and sense length valid";
    // The length of fixed-format sense data, which begins at byte 32 right after the response
    // information.
    EXPECT_EQ(x.word(16), 18u);
    EXPECT_EQ(x.rsp[32], 0x70) << "fixed format, current";
    EXPECT_EQ(x.senseKey(), kIllegalRequest);
    EXPECT_EQ(x.asc(), r.asc);
    if (r.fieldByte >= 0) {
        // Bit 0x80 marks the field pointer as valid and 0x40 says it points into the CDB, not into
        // data sent with the command. The low pointer byte is enough, as a CDB here has 16 bytes.
        EXPECT_EQ(x.rsp[32 + 15] & 0xC0, 0xC0) << "field pointer valid, in the CDB";
        EXPECT_EQ(x.rsp[32 + 17], r.fieldByte);
    } else {
        EXPECT_EQ(x.rsp[32 + 15], 0);
    }
}

// Code 0x25 is an unknown LUN, 0x24 a bad CDB field and 0x20 an unsupported operation. The pointer
// names the first byte of the bad field, not the byte that differs: the block address 1 of READ
// CAPACITY sits in byte 5 but is reported at 2, and the allocation length 15 sits in byte 9 but is
// reported at 6.
INSTANTIATE_TEST_SUITE_P(
    Commands, ScsiRefusal,
    ::testing::Values(Refusal{"unknown LUN", kMissingLun, {0x25}, 0x25, -1},
                      Refusal{"page of an unknown LUN", kMissingLun, {0x12, 1, 0x80, 0, 255}, 0x25, -1},
                      Refusal{"REPORT LUNS at an unknown LUN", kMissingLun, {0xA0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 0x25,
                              -1},
                      Refusal{"unsupported page", kLun0, {0x12, 1, 0xB0, 0, 255}, 0x24, 2},
                      Refusal{"page code without EVPD", kLun0, {0x12, 0, 0x80, 0, 255}, 0x24, 2},
                      Refusal{"obsolete CmdDt", kLun0, {0x12, 2, 0, 0, 255}, 0x24, 1},
                      Refusal{"unsupported command", kLun0, {0x28}, 0x20, 0},
                      Refusal{"READ CAPACITY of a tape", kTapeLun, {0x25}, 0x20, 0},
                      Refusal{"READ CAPACITY of a block without PMI", kLun0, {0x25, 0, 0, 0, 0, 1}, 0x24, 2},
                      Refusal{"REPORT LUNS under 16 bytes", kLun0, {0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 15}, 0x24, 6},
                      Refusal{"REPORT LUNS select report 3", kLun0, {0xA0, 0, 3, 0, 0, 0, 0, 0, 1, 0}, 0x24, 2}),
    [](const auto &info) {
        // GoogleTest accepts only letters, digits and underscores in a case name. Two descriptions
        // that differ only in punctuation would end up the same, and names must be unique.
        std::string name = info.param.what;
        for (char &c : name)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST_F(ScsiTarget, AHeldStatusAnswersFirst) {
    const auto &w = kTargetA.wwn;
    // The last argument holds the BUSY status for one command, so the second inquiry below gets
    // its normal answer.
    ASSERT_EQ(pqdsim_hold_scsi_status(0, w, kLun0, 0x08, 1), 0);
    Exchange busy = send(kTargetA, kLun0, inquiry(0, 0), 255);
    EXPECT_EQ(busy.scsiStatus(), 0x08);
    EXPECT_EQ(busy.data.size(), 0u);
    EXPECT_EQ(busy.rsp[10] & 0x02, 0) << "no sense";
    EXPECT_EQ(send(kTargetA, kLun0, inquiry(0, 0), 255).scsiStatus(), 0x00);
    EXPECT_EQ(pqdsim_hold_scsi_status(0, w, kMissingLun, 0x08, 1), -1);
    EXPECT_EQ(pqdsim_hold_scsi_status(1, w, kLun0, 0x08, 1), -1) << "adapter 1 does not see that target";
}

TEST_F(ScsiTarget, MalformedCommandsGetAResponseCode) {
    EXPECT_EQ(send(kTargetA, kLun0, inquiry(0, 0), 255, 4096, 0x02, 0x04).rsp.at(27), 0x04)
        << "task management is not supported";
    // The low two flag bits give the direction, and both set contradict each other. The upper six
    // bits count additional CDB words, so 0x06 is a read with one extra word.
    EXPECT_EQ(send(kTargetA, kLun0, inquiry(0, 0), 255, 4096, 0x03).rsp.at(27), 0x02) << "read and write";
    EXPECT_EQ(send(kTargetA, kLun0, inquiry(0, 0), 255, 4096, 0x06).rsp.at(27), 0x02) << "additional CDB";
}

struct Unreachable {
    HBA_WWN target;
    HBA_STATUS status;
};

class UnreachableTarget : public ScsiTarget, public ::testing::WithParamInterface<Unreachable> {};

TEST_P(UnreachableTarget, FailsTheExchange) {
    Exchange x = send(GetParam().target, kLun0, inquiry(0, 0), 255);
    EXPECT_EQ(x.status, GetParam().status);
    // No target answered, so the response keeps the zeros that send() put there.
    EXPECT_EQ(x.rsp[11], 0);
}

// Each cause has its own status: a name no port has, a port that exists but is not a target, and a
// port for which the exchange fails with the general error.
INSTANTIATE_TEST_SUITE_P(Targets, UnreachableTarget,
                         ::testing::Values(Unreachable{kNoSuchPort, HBA_STATUS_ERROR_ILLEGAL_WWN},
                                           Unreachable{wwn({0x21, 0, 0, 0xe0, 0x8b, 0, 0, 0x77}),
                                                       HBA_STATUS_ERROR_NOT_A_TARGET},
                                           Unreachable{wwn({0x50, 0x06, 0x01, 0x61, 0, 0, 0, 0x30}),
                                                       HBA_STATUS_ERROR}));

TEST_F(ScsiTarget, ShortOrMissingInformationUnitsAreRefused) {
    HBA_WWN target = kTargetA;
    std::array<uint8_t, 32> cmnd{};
    std::array<uint8_t, 160> rsp{};
    HBA_UINT32 dataSize = 0, rspSize = rsp.size();
    // One byte short of an FCP_CMND. The data size is zero, so the null data buffer is not what
    // gets this call refused.
    EXPECT_EQ(SendFcpCmd(0, &target, cmnd.data(), 31, nullptr, &dataSize, rsp.data(), &rspSize),
              HBA_STATUS_ERROR_ARG);
    // Now the command is complete, but 8 bytes of room are claimed without a buffer.
    dataSize = 8;
    EXPECT_EQ(SendFcpCmd(0, &target, cmnd.data(), 32, nullptr, &dataSize, rsp.data(), &rspSize),
              HBA_STATUS_ERROR_ARG);
    // The buffer is still missing, yet the bad index is what gets reported, so the adapter index
    // is checked before the buffers.
    EXPECT_EQ(SendFcpCmd(7, &target, cmnd.data(), 32, nullptr, &dataSize, rsp.data(), &rspSize),
              HBA_STATUS_ERROR_ILLEGAL_INDEX);
}

} // namespace

// The simulated boot judges what it starts as hardware does: after a
// restart the adapter runs the functional firmware its wakeup parameters
// name only when that image lies whole in flash (its chain entry inside the
// flash, its header checksum and its file checksum zero), and otherwise
// runs none: the RAM load list holds no functional firmware and the
// firmware reports no version, while its boot code still answers.
#include "sim/boot_fixture.h"

#include <cstring>
#include <functional>

namespace korvan::test {
namespace {

constexpr uint32_t kOld = 0x02410100u;
constexpr uint32_t kNew = 0x02412114u;
constexpr uint32_t kBootBios = 0x03410100u;
constexpr uint32_t kChainBase = 0x20000;
constexpr uint32_t kFirmwareLength = 1024;
constexpr uint32_t kAifHeader = 128;

// An absolute image based at the chain: a boot BIOS, then the new firmware.
AbsoluteImage chainImage(const RelativeImage &firmware) {
    AbsoluteImage image;
    image.base = kChainBase;
    image.checksumKind = KORVAN_CHECKSUM_AIF; // its own file checksum not enforced: damage passes the host
    image.embedded = {relative(kBootBios, 256), firmware};
    return image;
}

RelativeImage newFirmware() {
    RelativeImage firmware = relative(kNew, kFirmwareLength);
    firmware.description = "T2D2.10A4";
    return firmware;
}

// The file with the firmware's bytes from `from` on erased, as a cut
// while it was being programmed leaves them.
Bytes erasedFrom(Bytes file, uint32_t from) {
    uint32_t firmwareAt = kAifHeader + 256;
    std::fill(file.begin() + firmwareAt + from, file.begin() + firmwareAt + kFirmwareLength, uint8_t{0xFF});
    return file;
}

struct BootCase {
    const char *name;
    std::function<Bytes()> file;
    uint32_t verdict;
};

class Boot : public BootTest, public ::testing::WithParamInterface<BootCase> {
  protected:
    void SetUp() override {
        BootTest::SetUp();
        startBoard({.images = {imageJson(kOld, "old firmware", 1, R"("length": 512)")}});
    }

    static uint32_t downloadAif(const Bytes &bytes) {
        auto file = streamOf(bytes);
        return StartAbsDownload(0, file.get(), KORVAN_CHECKSUM_AIF);
    }

    static std::string revisionName() {
        MailboxCommand revision{};
        EXPECT_EQ(ReadRev(0, &revision), 0u);
        return reinterpret_cast<const char *>(revision.bytes + 32);
    }
};

TEST_P(Boot, AfterARestartRunsOnlyAWholeImage) {
    ASSERT_EQ(downloadAif(GetParam().file()), 0u);
    pqdsim_boot boot = restarted();
    EXPECT_EQ(boot.verdict, GetParam().verdict);
    EXPECT_EQ(boot.programId, kNew) << "the wakeup parameters name the new firmware";
    bool runs = GetParam().verdict == PQDSIM_BOOT_RUNS;
    EXPECT_EQ(runningProgram(), runs ? kNew : 0u);
    EXPECT_EQ(revisionName(), runs ? "2.10A4 (T2D2.10A4)" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Images, Boot,
    ::testing::Values(
        BootCase{"Whole", [] { return imagebuild::buildAbsolute(chainImage(newFirmware())); }, PQDSIM_BOOT_RUNS},
        BootCase{"DamagedHeaderChecksum",
                 [] {
                     RelativeImage firmware = newFirmware();
                     firmware.badHeaderChecksum = true;
                     return imagebuild::buildAbsolute(chainImage(firmware));
                 },
                 PQDSIM_BOOT_BAD_HEADER},
        BootCase{"DamagedFileChecksum",
                 [] {
                     RelativeImage firmware = newFirmware();
                     firmware.badFileChecksum = true;
                     return imagebuild::buildAbsolute(chainImage(firmware));
                 },
                 PQDSIM_BOOT_BAD_CHECKSUM},
        BootCase{"EntryCutShortAfterItsHeader",
                 [] { return erasedFrom(imagebuild::buildAbsolute(chainImage(newFirmware())), 128); },
                 PQDSIM_BOOT_BAD_CHECKSUM},
        BootCase{"EntryCutShortBeforeItsLastWord",
                 [] { return erasedFrom(imagebuild::buildAbsolute(chainImage(newFirmware())), kFirmwareLength - 4); },
                 PQDSIM_BOOT_BAD_CHECKSUM},
        BootCase{"HeaderCutShort", [] { return erasedFrom(imagebuild::buildAbsolute(chainImage(newFirmware())), 20); },
                 PQDSIM_BOOT_BAD_HEADER},
        BootCase{"LengthPastTheFlash",
                 [] {
                     RelativeImage firmware = newFirmware();
                     firmware.lengthWord = 0x100000; // runs past the end of a 1 MB flash
                     return imagebuild::buildAbsolute(chainImage(firmware));
                 },
                 PQDSIM_BOOT_NOT_IN_FLASH}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Boot, TheWorldsImageRunsAtPowerOn) {
    pqdsim_boot boot{};
    ASSERT_EQ(pqdsim_boot_state(0, &boot), 0);
    EXPECT_EQ(boot.verdict, uint32_t{PQDSIM_BOOT_RUNS});
    EXPECT_EQ(boot.programId, kOld);
    EXPECT_EQ(runningProgram(), kOld);
}

// The absolute download erases the chain before it programs a byte: cut
// off there, the wakeup parameters still name the old image, which is
// gone, and a restart runs nothing.
TEST_F(Boot, ChainErasedUnderTheOldImageRunsNothing) {
    pqdsim_fail_mailbox(0, KORVAN_MBX_FLASH_WRITE, 6, 0x0005, 0); // the first block, after five erases
    EXPECT_EQ(downloadAif(imagebuild::buildAbsolute(chainImage(newFirmware()))), KORVAN_ERR_MAILBOX);
    pqdsim_boot boot = restarted();
    EXPECT_EQ(boot.verdict, uint32_t{PQDSIM_BOOT_NOT_IN_FLASH});
    EXPECT_EQ(boot.programId, kOld);
    EXPECT_EQ(runningProgram(), 0u);
    HBA_ADAPTERATTRIBUTES attributes{};
    ASSERT_EQ(GetAdapterAttributes(0, &attributes), 0u);
    EXPECT_STREQ(attributes.FirmwareVersion, "");
    // Sent again whole, the image mends it.
    ASSERT_EQ(downloadAif(imagebuild::buildAbsolute(chainImage(newFirmware()))), 0u);
    EXPECT_EQ(restarted().verdict, uint32_t{PQDSIM_BOOT_RUNS});
    EXPECT_EQ(runningProgram(), kNew);
}

TEST_F(Boot, WakeupNamingNoFirmwareRunsNone) {
    WakeupParms none{};
    ASSERT_EQ(UpdateAbsWakeupParms(0, &none), 0u);
    pqdsim_boot boot = restarted();
    EXPECT_EQ(boot.verdict, uint32_t{PQDSIM_BOOT_NONE_NAMED});
    EXPECT_EQ(runningProgram(), 0u);
}

TEST_F(Boot, AnAdapterWithoutFlashRunsWhatTheWorldNames) {
    start(worldOf({adapterJson("0xF9001AC7", R"("firmware_version": "2.10A4")")}));
    pqdsim_boot boot{};
    ASSERT_EQ(pqdsim_boot_state(0, &boot), 0);
    EXPECT_EQ(boot.verdict, uint32_t{PQDSIM_BOOT_NO_FLASH});
    EXPECT_EQ(revisionName(), "2.10A4");
    EXPECT_EQ(pqdsim_boot_state(99, &boot), -1);
}

} // namespace
} // namespace korvan::test

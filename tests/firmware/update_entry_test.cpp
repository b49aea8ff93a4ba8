// The firmware update entry on the simulated adapter: the file opened by
// name, absolute or relative by its first word, the checksum kind by its
// name, and the delete-and-retry when the adapter has no room for a
// relative image.
#include "firmware/download_fixture.h"

#include <sys/stat.h>

#include <cstdlib>

#include "support/fifo_guard.h"

namespace korvan::test {
namespace {

using korvan::test::FifoGuard;

constexpr uint32_t kFunctional = 0x02412114u;
// Type 2 like the functional images on the full board, but with another id, so the retry has to
// find what to delete by type and not by program id.
constexpr uint32_t kNewFunctional = 0x02420100u;
constexpr uint32_t kBootBios = 0x03410100u;

class UpdateEntry : public DownloadTest {
  protected:
    // A flash of 64 KB for images holding two functional firmware images
    // and a boot BIOS: no room for another 8 KB until the functional
    // firmware goes.
    void startFullBoard() {
        // The three images take 60512 of 65536 bytes, which leaves at most 5024 for an image of
        // 8192. The boot BIOS sits between the two functional images, so deleting by type has to
        // step over it.
        startBoard({.flashSize = 0x30000,
                    .images = {imageJson(kFunctional, "first", 1, R"("length": 30000)"),
                               imageJson(kBootBios, "bios", 1, R"("length": 512)"),
                               imageJson(0x02410100u, "second", 1, R"("length": 30000)")}});
    }
    std::string newFirmware() {
        return writeFile("new.bin", imagebuild::buildRelative(relative(kNewFunctional, 8192)));
    }
};

TEST_F(UpdateEntry, MissingFileStartsNoDownload) {
    startBoard({});
    EXPECT_EQ(UpdateLanternFirmware(0, (scratch_ / "absent.bin").c_str()), KORVAN_ERR_OPEN_FILE);
    EXPECT_EQ(UpdateLanternFirmware(0, nullptr), KORVAN_ERR_OPEN_FILE);
    // An empty journal means that the access library was not called at all, so the file is opened
    // before the adapter is approached.
    EXPECT_EQ(pqdsim_journal_size(), 0u);
}

// Nothing but a regular file is read as an image: nothing planted at the
// name blocks the update or is read without end.
TEST_F(UpdateEntry, SpecialFilesAreRefusedUnread) {
    startBoard({});
    std::filesystem::path fifo = scratch_ / "fifo.bin";
    // A plain open of a FIFO for reading waits for a writer, so a mistake here would hang the test
    // and not just fail it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FifoGuard guard({fifo});
    struct Refused {
        std::filesystem::path file;
        uint32_t code;
    };
    for (const Refused &c : {Refused{fifo, KORVAN_ERR_OPEN_FILE}, Refused{"/dev/zero", KORVAN_ERR_OPEN_FILE},
                             Refused{"/dev/urandom", KORVAN_ERR_OPEN_FILE},
                             Refused{scratch_, KORVAN_ERR_IMAGE_READ}}) { // a directory opens, and reads nothing
        EXPECT_EQ(UpdateLanternFirmware(0, c.file.c_str()), c.code) << c.file;
        // The feedback entry is a separate call and has to refuse the same files with the same
        // codes.
        EXPECT_EQ(UpdateLanternFirmwareWithFeedback(0, c.file.c_str(), nullptr, nullptr), c.code) << c.file;
    }
    EXPECT_EQ(pqdsim_journal_size(), 0u);
}

// A sparse file of 3 GB whose header says so: refused once the buffer
// would pass the largest flash, without reading the rest.
TEST_F(UpdateEntry, AnImageLargerThanAnyFlashIsRefusedWithoutReadingItWhole) {
    startBoard({});
    constexpr uint32_t kHuge = 0xC0000000u;
    RelativeImage image = relative(kNewFunctional, 256);
    image.lengthWord = kHuge; // outside the header checksum
    std::string path = writeFile("huge.bin", imagebuild::buildRelative(image));
    // Growing the file adds a hole and not data, so the test needs little disk space. At
    // 0xC0000000 the size is also beyond what a signed 32-bit number can hold.
    std::filesystem::resize_file(path, kHuge);
    EXPECT_EQ(UpdateLanternFirmware(0, path.c_str()), KORVAN_ERR_IMAGE_NO_MEMORY);
    expectUntouched();
    EXPECT_EQ(filebuf, nullptr);
}

TEST_F(UpdateEntry, EmptyFileHasNoFirstWord) {
    startBoard({});
    EXPECT_EQ(UpdateLanternFirmware(0, writeFile("empty.bin", {}).c_str()), KORVAN_ERR_IMAGE_READ);
    EXPECT_EQ(pqdsim_journal_size(), 0u);
}

// The first word decides between absolute and relative. The name matters only for the checksum
// kind of an absolute image, so this one still goes out through load commands.
TEST_F(UpdateEntry, RelativeImageNamedAifIsARelativeImage) {
    startBoard({});
    std::string path = writeFile("image.aif", imagebuild::buildRelative(relative(kFunctional, 512)));
    ASSERT_EQ(UpdateLanternFirmware(0, path.c_str()), 0u);
    EXPECT_EQ(listedPrograms(), std::vector<uint32_t>{kFunctional});
    EXPECT_FALSE(sentWithCode(KORVAN_MBX_LOAD_IMAGE).empty());
}

TEST_F(UpdateEntry, AbsoluteImageTakesItsChecksumKindFromItsName) {
    startBoard({});
    AbsoluteImage image;
    image.family = KORVAN_FAMILY_F900;
    image.dataSize = 0x1000;
    image.checksumKind = KORVAN_CHECKSUM_AIF;
    image.badFileChecksum = true;
    Bytes bytes = imagebuild::buildAbsolute(image);
    // The same bytes are tried under two names. Under .bin the enforced kind finds the file too
    // short, while under .aif the image is taken even though its file checksum was spoiled. The
    // refused name has to come first, while the adapter can still be checked as untouched.
    EXPECT_EQ(UpdateLanternFirmware(0, writeFile("image.bin", bytes).c_str()), KORVAN_ERR_IMAGE_SHORTER);
    expectUntouched();
    ASSERT_EQ(UpdateLanternFirmware(0, writeFile("image.aif", bytes).c_str()), 0u);
    // The data starts 128 bytes into the file and lands at flash offset 0.
    EXPECT_EQ(flashBytes(0, 0x1000), Bytes(bytes.begin() + 128, bytes.begin() + 128 + 0x1000));
}

TEST_F(UpdateEntry, NoRoomDeletesTheImagesOfTheTypeAndTriesOnceMore) {
    startFullBoard();
    ASSERT_EQ(UpdateLanternFirmwareWithFeedback(0, newFirmware().c_str(), Told::step, Told::percent), 0u);

    // Keeps only room requests and deletions, in the order sent, so the sequence can be compared
    // as a whole without the block commands between them.
    std::vector<std::string> flow;
    for (const auto &c : sentCommands())
        if (c.code() == KORVAN_MBX_LOAD_IMAGE && (c.word(1) & KORVAN_MBX_LOAD_ERASE))
            flow.push_back("room " + std::to_string(c.result));
        else if (c.code() == KORVAN_MBX_DELETE_ENTRY)
            flow.push_back("delete " + std::to_string(c.word(2)));
    // The first request is answered with 241, both functional images are deleted in list order,
    // and the second request succeeds. A deletion before the first answer would lose firmware
    // without need.
    EXPECT_EQ(flow, (std::vector<std::string>{"room 241", "delete " + std::to_string(kFunctional),
                                              "delete " + std::to_string(0x02410100u), "room 0"}));
    EXPECT_EQ(listedPrograms(), (std::vector<uint32_t>{kBootBios, kNewFunctional}));
    EXPECT_EQ(wakeup().functionalFirmware.programId, kNewFunctional);
    // The second try is a complete download from the header on, so its steps are told again.
    EXPECT_EQ(std::count(Told::steps.begin(), Told::steps.end(), "Reading Header"), 2);
    EXPECT_EQ(Told::steps.front(), "Opening File");
    EXPECT_EQ(Told::progress.front(), 0);
    EXPECT_EQ(Told::progress.back(), 100);
}

TEST_F(UpdateEntry, NoRoomTwiceIsTheEraseRefusal) {
    startFullBoard();
    // Both room requests are made to fail in advance, so the outcome does not depend on how much
    // the deletions free. The second refusal ends the update with its own error code and without a
    // third try.
    pqdsim_fail_mailbox(0, KORVAN_MBX_LOAD_IMAGE, 1, 0x00F1, 241);
    pqdsim_fail_mailbox(0, KORVAN_MBX_LOAD_IMAGE, 2, 0x00F1, 241);
    std::string path = writeFile("small.bin", imagebuild::buildRelative(relative(kNewFunctional, 256)));
    EXPECT_EQ(UpdateLanternFirmware(0, path.c_str()), KORVAN_ERR_ERASE_REFUSED);
    // The two functional images are deleted even though the update then fails, so a failed update
    // can leave the adapter without the firmware it had.
    EXPECT_EQ(sentWithCode(KORVAN_MBX_DELETE_ENTRY).size(), 2u);
    EXPECT_EQ(board().environment, KORVAN_BOARD_NORMAL);
    EXPECT_EQ(filebuf, nullptr);
}

// Null callbacks are allowed, but they do not turn the feedback entry into the plain one: its
// refusal of id D0 on this family stays. The plain entry then takes the same file.
TEST_F(UpdateEntry, NullCallbacksGiveThePlainResultsButForD0OnF900) {
    startBoard({});
    std::string path = writeFile("fw.bin", imagebuild::buildRelative(relative(kFunctional, 512)));
    EXPECT_EQ(UpdateLanternFirmwareWithFeedback(0, path.c_str(), nullptr, nullptr), 0u);
    std::string d0 = writeFile("d0.bin", imagebuild::buildRelative(relative(0x02D00100u, 512)));
    EXPECT_EQ(UpdateLanternFirmwareWithFeedback(0, d0.c_str(), nullptr, nullptr), KORVAN_ERR_IMAGE_FAMILY);
    EXPECT_EQ(UpdateLanternFirmware(0, d0.c_str()), 0u);
}

TEST_F(UpdateEntry, FileIsNamedUnderTheFileRoot) {
    startBoard({});
    writeFile("fw.bin", imagebuild::buildRelative(relative(kFunctional, 512)));
    // With the root set, /fw.bin names the file in the scratch directory.
    setenv("KORVAN_ROOT", scratch_.c_str(), 1);
    uint32_t result = UpdateLanternFirmware(0, "/fw.bin");
    // The variable belongs to the whole process, so it is removed right after the call; later
    // tests would otherwise look for their files under this directory.
    unsetenv("KORVAN_ROOT");
    EXPECT_EQ(result, 0u);
}

} // namespace
} // namespace korvan::test

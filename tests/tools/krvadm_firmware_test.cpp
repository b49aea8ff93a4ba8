// krvadm flash, bootbios and image on the simulated adapters and on image
// files the tool itself builds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/krvadm.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

using korvan::test::Outcome;
using korvan::test::krvadm;
using korvan::test::expectRefused;
using korvan::test::RefusedLine;
using korvan::test::runCommand;
using korvan::test::shellQuoted;

// Checks what krvadm reports about firmware, both in the flash of simulated adapters and in image
// files. The image tests build a file with chosen properties or faults, then have image info read
// it back, so builder and reader are held against each other. KrvadmImage supplies the scratch
// directory and that build-and-read step. jsonOf turns a successful run into JSON; after a failed
// one it records the failure and returns an empty object, so the caller goes on to its own checks
// without parsing output that may not be JSON.
nlohmann::json jsonOf(const Outcome &run) {
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.exitCode == 0 ? nlohmann::json::parse(run.out) : nlohmann::json::object();
}

TEST(KrvadmFlash, ShowsTheListsAndTheWakeupImagesAsTheLibraryReadsThem) {
    auto flash = jsonOf(krvadm("flash 0 --json"));
    auto &list = flash["flash_load_list"];
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["type"], "functional_firmware");
    EXPECT_EQ(list[0]["version"], "2.00");
    EXPECT_EQ(list[1]["version"], "2.10a4");
    EXPECT_EQ(list[1]["description"], "T2D2.10A4");
    EXPECT_EQ(list[2]["type"], "boot_bios"); // the word image build --type takes
    EXPECT_EQ(list[2]["description"], "KV4100 BIOS 1.70a3"); // boot firmware text stored the other way round
    EXPECT_EQ(list[0]["address"], 0x01020000);
    auto &ram = flash["ram_load_list"];
    ASSERT_EQ(ram.size(), 1u);
    EXPECT_EQ(ram[0]["program_id"], 0x02412114);
    auto &wakeup = flash["wakeup_parameters"];
    ASSERT_EQ(wakeup.size(), 4u);
    EXPECT_EQ(wakeup[0]["slot"], "functional_firmware");
    // The same version as the second entry of the flash load list, not the first, although both
    // are functional firmware.
    EXPECT_EQ(wakeup[0]["version"], "2.10a4");
    EXPECT_EQ(wakeup[0]["in_flash"], true);
    EXPECT_TRUE(wakeup[2]["type"].is_null()); // no image, so no type
    // A slot without an image is still listed, so the table keeps its four rows.
    EXPECT_EQ(wakeup[2]["in_flash"], false);
}

TEST(KrvadmFlash, HumanTablesNameTheImages) {
    Outcome run = krvadm("flash Korvan-KV8200-2");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // In a pipe every cell is one word.
    for (const char *text : {"Flash load list", "Configuration_Data", "port_defaults", "RAM load list",
                             "Utility_Program", "link_diagnostics", "Wakeup parameters", "3.02a1"})
        EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
}

TEST(KrvadmBootBios, ReportsEachBootImageAndCanDisable) {
    auto shown = jsonOf(krvadm("bootbios 2 --json"));
    EXPECT_EQ(shown["boot_bios"]["boot_bios"], "enabled");
    // The counts are those of the two images below: the first disabled, the second enabled.
    EXPECT_EQ(shown["boot_bios"]["enabled_count"], 1);
    EXPECT_EQ(shown["boot_bios"]["disabled_count"], 1);
    ASSERT_EQ(shown["boot_bios_images"].size(), 2u);
    EXPECT_EQ(shown["boot_bios_images"][0]["type"], "boot_bios"); // an Fcode one
    EXPECT_EQ(shown["boot_bios_images"][0]["enabled"], false);
    EXPECT_EQ(shown["boot_bios_images"][1]["enabled"], true);
    // Disabling moves the enabled count from 1 to 0; the state is taken from this run's own
    // answer.
    auto disabled = jsonOf(krvadm("bootbios 2 --disable --yes --json"));
    EXPECT_EQ(disabled["boot_bios"]["boot_bios"], "disabled");
    EXPECT_EQ(disabled["boot_bios"]["enabled_count"], 0);
}

class KrvadmImage : public ::testing::Test {
  protected:
    std::string path(const std::string &name) const { return (dir_ / name).string(); }
    // Builds an image and returns what image info reads from it, not what the build said about
    // itself. The options go to the shell unquoted, so they can be several and carry quotes of
    // their own, as in --description 'new firmware'.
    nlohmann::json built(const std::string &name, const std::string &options) {
        auto build = jsonOf(krvadm("image build -o " + shellQuoted(path(name)) + " " + options + " --json"));
        EXPECT_EQ(build["file"], path(name));
        return jsonOf(krvadm("image info " + shellQuoted(path(name)) + " --json"));
    }
    // Removed with what the test made in it.
    korvan::test::ScratchDir scratch_;
    // Refers to the path held by scratch_, so it must stay declared after it: members are
    // initialized in the order of declaration.
    const std::filesystem::path &dir_ = scratch_.path();
};

struct RelativeBuild {
    const char *name;
    const char *options;
    // What image info must report for the built file, each checked on its own so that one fault
    // can be told from another.
    bool headerValid, lengthMatches, fileValid;
};

// The parameter comes through WithParamInterface because KrvadmImage is already a testing::Test.
class KrvadmRelativeImages : public KrvadmImage, public ::testing::WithParamInterface<RelativeBuild> {};

TEST_P(KrvadmRelativeImages, InfoSeesWhatTheBuildMade) {
    const auto &c = GetParam();
    // The case's options follow a fixed type, id and version, so the cases differ only in the
    // length or the checksums.
    auto shown = built("image.bin", std::string("--type functional_firmware --id 0x41 --version 2.20a1 ") + c.options);
    auto info = shown["image"];
    EXPECT_EQ(info["kind"], "relative");
    // Type, id 0x41 and version 2.20a1 are packed into this one program id.
    EXPECT_EQ(info["program_id"], 0x02412211);
    EXPECT_EQ(info["version"], "2.20a1");
    EXPECT_EQ(info["header_checksum_valid"], c.headerValid);
    EXPECT_EQ(info["length_matches"], c.lengthMatches);
    EXPECT_EQ(info["file_checksum_valid"], c.fileValid);
}

// The two checksums and the length fail separately. One extra byte breaks the length but leaves
// the file checksum valid, while a missing word breaks both. A false length word of 200 does the
// same without any change of the file's size. A bad header checksum leaves the file checksum
// valid.
INSTANTIATE_TEST_SUITE_P(
    Builds, KrvadmRelativeImages,
    ::testing::Values(RelativeBuild{"valid", "", true, true, true},
                      RelativeBuild{"long", "--length 4096 --description 'new firmware'", true, true, true},
                      RelativeBuild{"bad_header", "--bad-header-checksum", false, true, true},
                      RelativeBuild{"bad_file", "--bad-file-checksum", true, true, false},
                      RelativeBuild{"one_byte_long", "--file-length-delta 1", true, false, true},
                      RelativeBuild{"one_word_short", "--file-length-delta -4", true, false, false},
                      RelativeBuild{"lying_length", "--length-word 200", true, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(KrvadmImage, AbsoluteImageWithItsEmbeddedChainAndFamily) {
    // An embedded image can be described by type, id and version or directly by its program id;
    // the three here use both ways.
    auto info = built("image.aif", "--aif --family 0xF900 --embed type=functional_firmware,id=0x41,version=2.20a1 "
                                   "--embed program_id=0x03411830,second_word=2 --embed program_id=0x04410100");
    EXPECT_EQ(info["image"]["kind"], "absolute");
    EXPECT_EQ(info["image"]["checksum_kind"], "aif");
    EXPECT_EQ(info["image"]["family"], 0xF900);
    EXPECT_EQ(info["image"]["length_matches"], true);
    EXPECT_EQ(info["image"]["file_checksum_valid"], true);
    ASSERT_EQ(info["embedded_images"].size(), 3u);
    // The chain keeps the order of the --embed options, so index 0 is the functional firmware and
    // index 1 the image with the second word.
    EXPECT_EQ(info["embedded_images"][0]["offset"], 0x20080);
    EXPECT_EQ(info["embedded_images"][1]["second_word"], 2);
    // The wakeup parameters are derived from the embedded images: the first --embed gives
    // 0x02412211, the same id as in the relative images, and the second gives the boot BIOS entry.
    EXPECT_EQ(info["wakeup_parameters"]["functional_firmware"], 0x02412211);
    EXPECT_EQ(info["wakeup_parameters"]["boot_bios"], 0x03411830);
}

TEST_F(KrvadmImage, BrokenAbsoluteImages) {
    auto wrong = built("wrong.img", "--aif --family-word 0x00605A5A --bad-file-checksum");
    // The family word is reported as it was given, not reduced to a known family.
    EXPECT_EQ(wrong["image"]["family"], 0x00605A5A);
    EXPECT_EQ(wrong["image"]["checksum_kind"], "enforced");
    EXPECT_EQ(wrong["image"]["file_checksum_valid"], false);
    EXPECT_TRUE(wrong["embedded_images"].empty());
    // Nothing was embedded, so there is no chain and no wakeup parameters could be built.
    EXPECT_EQ(wrong["wakeup_parameters"]["built"], false);
    // Two faults at once, a base that is not accepted and a file 8 bytes off its stated length,
    // each reported in its own field.
    auto base = built("base.img", "--aif --base 0x10000 --checksum-kind 2 --file-length-delta 8");
    EXPECT_EQ(base["image"]["image_base_valid"], false);
    EXPECT_EQ(base["image"]["length_matches"], false);
}

TEST_F(KrvadmImage, AFileTooShortForAnImageIsNone) {
    // The unnamed stream closes at the end of the statement, so both bytes are on disk before
    // krvadm opens the file.
    std::ofstream(path("short.bin")) << "xy";
    Outcome run = krvadm("image info " + shellQuoted(path("short.bin")));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("is no image file"), std::string::npos) << run.err;
}

// A file that is no image (a text, zeros, an erased flash's ones, a header
// cut short) is said to be none, exit 1, with what was read under -v.
TEST_F(KrvadmImage, AFileThatIsNoImageIsSaidToBeNone) {
    // The zeros come from the count constructor, since a literal would end at its first zero byte.
    // The first three files are longer than the 48 bytes that krvadm reads; cut.bin, with 20, is
    // shorter.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"text.bin", std::string("This is a README, not firmware.\n") + std::string(200, 'x')},
        {"zeros.bin", std::string(4096, '\0')},
        {"erased.bin", std::string(4096, '\xff')},
        {"cut.bin", std::string(20, 'y')}};
    for (const auto &[name, bytes] : files) {
        std::ofstream(path(name), std::ios::binary) << bytes;
        for (const char *verbose : {"", " -v"}) {
            Outcome run = krvadm("image info " + shellQuoted(path(name)) + verbose);
            EXPECT_EQ(run.exitCode, 1) << name << verbose << ": " << run.err;
            // Standard output stays empty under -v too, as the details go to standard error.
            EXPECT_EQ(run.out, "") << name << verbose;
            EXPECT_NE(run.err.find(path(name) + " is no"), std::string::npos) << name << ": " << run.err;
            // True for the " -v" round, where the string is not empty. cut.bin is left out because
            // 48 bytes cannot be read from a file of 20.
            if (*verbose && name != "cut.bin") {
                EXPECT_NE(run.err.find("krvadm: read 48 bytes of " + path(name) + ": length word"), std::string::npos)
                    << name << ": " << run.err;
            }
        }
    }
}

class KrvadmImageRefuses : public ::testing::TestWithParam<RefusedLine> {};

TEST_P(KrvadmImageRefuses, WithAMessageAndNoFile) {
    Outcome run = krvadm(GetParam().args);
    expectRefused(run, GetParam());
    // Two of the rows name this path, one to read and one to write. The check also confirms their
    // precondition, that the directory does not exist on the machine.
    EXPECT_FALSE(std::filesystem::exists("/nonexistent-dir/x"));
}

// Exit 2 marks options that cannot describe an image, found from the command line alone; exit 1
// marks a file or adapter that fails. The row with --program-id 1 has acceptable options, so it
// gets as far as writing and fails there with 1.
INSTANTIATE_TEST_SUITE_P(
    Lines, KrvadmImageRefuses,
    ::testing::Values(
        RefusedLine{"image info /nonexistent-dir/x", 1, "cannot open /nonexistent-dir/x"},
        RefusedLine{"image info /dev/null", 1, "/dev/null is not a regular file"},
        RefusedLine{"image build -o /tmp/krvadm-never --type nope --id 1 --version 1.00", 2, "type nope"},
        RefusedLine{"image build -o /tmp/krvadm-never --type 2 --id 1 --version 1.2.3", 2, "version 1.2.3"},
        RefusedLine{"image build -o /tmp/krvadm-never --type 2 --version 1.00", 2, "needs a program id"},
        RefusedLine{"image build -o /tmp/krvadm-never --program-id 0x02000000 --length 20", 2,
                     "cannot hold its program"},
        RefusedLine{"image build -o /tmp/krvadm-never --aif --embed colour=red", 2, "unknown image field"},
        RefusedLine{"image build -o /nonexistent-dir/x --program-id 1", 1, "cannot write"},
        RefusedLine{"flash 9", 1, "no adapter 9"}, RefusedLine{"bootbios 5", 1, "no adapter 5"}));

} // namespace

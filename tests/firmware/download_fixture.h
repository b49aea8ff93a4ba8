// Downloads on one simulated adapter: its family, flash and images chosen
// per test; image files made with the image builder, as streams or as
// named files; what the adapter holds afterwards (flash bytes, load list,
// wakeup parameters, board state); and what the caller was told.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "firmware/flash_fixture.h"
#include "image_builder.h"
#include "support/scratch.h"

namespace korvan::test {

using imagebuild::AbsoluteImage;
using imagebuild::Bytes;
using imagebuild::RelativeImage;

// The adapter under test: a family by identification word and JEDEC id, a
// flash of `flashSize` bytes holding `images` (world image objects).
struct Board {
    std::string pciId = "0xF9001AC7"; // family 0xF900 with JEDEC id 38
    unsigned jedecId = 38;
    uint32_t flashSize = 0x100000;
    std::vector<std::string> images{};
    std::string firmware{}; // more of the firmware object
};

inline RelativeImage relative(uint32_t programId, uint32_t length = 0, uint32_t secondWord = 1) {
    RelativeImage image;
    image.programId = programId;
    image.secondWord = secondWord;
    image.description = "image " + std::to_string(programId);
    image.length = length;
    return image;
}

// What the status and progress callbacks were told, in order.
struct Told {
    static inline std::vector<std::string> steps;
    static inline std::vector<int32_t> progress;
    static void step(const char *text) { steps.emplace_back(text); }
    static void percent(int32_t value) { progress.push_back(value); }
    static void clear() {
        steps.clear();
        progress.clear();
    }
};

class DownloadTest : public FlashTest {
  protected:
    void SetUp() override {
        FlashTest::SetUp();
        Told::clear();
        scratchDir_.emplace();
        scratch_ = scratchDir_->path();
    }
    void TearDown() override {
        scratchDir_.reset();
        FlashTest::TearDown();
    }

    void startBoard(const Board &b) {
        std::string firmware = R"("firmware": {"jedec_id": )" + std::to_string(b.jedecId) +
                               (b.firmware.empty() ? "" : ", " + b.firmware) + "}";
        std::string flash = R"("flash": {"size": )" + std::to_string(b.flashSize) + R"(, "images": [)" +
                            joined(b.images) + "]}";
        start(worldOf({adapterJson(b.pciId, firmware + ", " + flash)}));
        pqdsim_journal_clear();
    }

    // A file of these bytes in the test's scratch folder; its path.
    std::string writeFile(const std::string &name, const Bytes &bytes) {
        auto path = scratch_ / name;
        std::FILE *f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            if (!bytes.empty())
                std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return path.string();
    }

    // The image identifiers of the flash load list, in order.
    static std::vector<uint32_t> listedPrograms() {
        LoadList list{};
        uint64_t code = ReadFlashLoadList(0, &list);
        EXPECT_TRUE(code == KORVAN_DIAG_OK || code == KORVAN_LIST_EMPTY) << std::hex << code;
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < list.count; ++i)
            ids.push_back(list.entries[i].imageId.programId);
        return ids;
    }

    static WakeupParms wakeup() {
        WakeupParms parms{};
        EXPECT_EQ(ReadWakeupParms(0, &parms), 0u);
        return parms;
    }

    static Bytes flashBytes(uint32_t offset, uint32_t size) {
        Bytes bytes(size);
        EXPECT_EQ(pqdsim_read_flash(0, offset, bytes.data(), size), 0);
        return bytes;
    }

    // Flash bytes read back as the host reads adapter memory: through the
    // memory dump of the flash window.
    static Bytes dumpedFlash(uint32_t offset, uint32_t size) {
        std::vector<uint32_t> words(size / 4);
        for (uint32_t done = 0; done < words.size();) {
            uint32_t n = std::min<uint32_t>(KORVAN_MAX_DUMP_WORDS, static_cast<uint32_t>(words.size() - done));
            EXPECT_EQ(DumpMemory(0, words.data() + done, kFlashWindow + offset + done * 4, n), 0u);
            done += n;
        }
        return littleEndianBytes(words);
    }

    static pqdsim_board board() {
        pqdsim_board b{};
        EXPECT_EQ(pqdsim_board_state(0, &b), 0);
        return b;
    }

    // The journal shows the adapter left as it was: no board environment
    // set, no register or memory written, no mailbox command but revision
    // reads (the adapter family) sent.
    static void expectUntouched() {
        for (const auto &r : journal()) {
            EXPECT_NE(r.operation, "SetBrdEnv");
            EXPECT_NE(r.operation, "WriteCtlReg");
            EXPECT_NE(r.operation, "WriteMem");
        }
        for (const auto &c : sentCommands())
            EXPECT_EQ(c.code(), KORVAN_MBX_READ_REV);
        EXPECT_EQ(filebuf, nullptr);
    }

    // The commands of one code with the erase flag set, or without it.
    static std::vector<SentCommand> sentWithErase(uint8_t code, bool erase) {
        std::vector<SentCommand> out;
        for (auto &c : sentWithCode(code))
            if (((c.word(1) & KORVAN_MBX_LOAD_ERASE) != 0) == erase)
                out.push_back(std::move(c));
        return out;
    }

    FileBufferGuard buffer_;
    std::optional<ScratchDir> scratchDir_;
    std::filesystem::path scratch_;
};

} // namespace korvan::test

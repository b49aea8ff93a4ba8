// Tests over one simulated adapter (family 0xF900) with images in its flash
// and programs in its RAM, file words read in this host's byte order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "diag/diag_fixture.h"
#include "korvan/firmware.h"
#include "support/image_files.h"

namespace korvan::test {

// The adapter address at which the simulated flash appears, and where the
// image chain starts in it.
inline constexpr uint32_t kFlashWindow = 0x01000000u;
inline constexpr uint32_t kFirstImage = kFlashWindow + 0x20000u;

// One image object of a world's flash: {"program_id": ..., "description": ...}.
inline std::string imageJson(uint32_t programId, std::string_view description, uint32_t secondWord = 1,
                             std::string_view extra = "") {
    std::string json = R"({"program_id": )" + std::to_string(programId) + R"(, "second_word": )" +
                       std::to_string(secondWord) + R"(, "description": ")" + std::string(description) + "\"";
    if (!extra.empty())
        json += ", " + std::string(extra);
    return json + "}";
}

inline std::string joined(const std::vector<std::string> &items) {
    std::string out;
    for (const auto &item : items)
        out += (out.empty() ? "" : ", ") + item;
    return out;
}

class FlashTest : public DiagTest {
  protected:
    // Starts the library over an adapter whose flash holds `images` in this
    // order and whose RAM holds `ramPrograms`; `firmware` goes into its
    // firmware object (the wakeup region, say).
    void startWithFlash(const std::vector<std::string> &images, const std::vector<std::string> &ramPrograms = {},
                        std::string_view firmware = "") {
        std::string flash = R"("flash": {"images": [)" + joined(images) + R"(], "ram_programs": [)" +
                            joined(ramPrograms) + "]}";
        std::string fw = R"("firmware": {"jedec_id": 38)" + (firmware.empty() ? "" : ", " + std::string(firmware)) + "}";
        start(worldOf({adapterJson("0xF9001AC7", fw + ", " + flash)}));
        pqdsim_journal_clear();
    }

    // The mailbox commands of one code the library sent, in order.
    static std::vector<SentCommand> sentWithCode(uint8_t code) {
        std::vector<SentCommand> out;
        for (auto &c : sentCommands())
            if (c.code() == code)
                out.push_back(std::move(c));
        return out;
    }

    static void writeWords(uint32_t address, const std::vector<uint32_t> &words) {
        ASSERT_EQ(pqdsim_write_memory(0, address, words.data(), words.size() * 4), 0);
    }

    HostEndian endian_;
};

} // namespace korvan::test

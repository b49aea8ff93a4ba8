// The revision data (command 0x11): words 2 and 3 carry the chip's JEDEC
// identifier in bits 12-27, then the firmware's feature level and name.
#include <algorithm>

#include "board/board.h"
#include "boot/boot.h"
#include "dispatch/mailbox_processor.h"

namespace pqdsim {
namespace {

constexpr uint32_t kJedecShift = 12;
constexpr uint32_t kChipRevisionA = 0x1; // low bits: chip revision of each word
constexpr uint32_t kChipRevisionB = 0x2;
constexpr uint32_t kFeatureLevel = 0x00000002;
constexpr unsigned kWordA = 2, kWordB = 3, kFeatureWord = 6;
constexpr std::size_t kNameOffset = 32; // firmware name text, 64 bytes
constexpr std::size_t kNameSize = 64;
constexpr uint32_t kRevisionSize = 180;

uint16_t answerRevision(MailboxRequest &r) {
    const FirmwareSettings &s = board(r.adapter).settings;
    uint32_t a = s.revisionGiven ? s.revisionWords[0] : uint32_t{s.jedecId} << kJedecShift | kChipRevisionA;
    uint32_t b = s.revisionGiven ? s.revisionWords[1] : uint32_t{s.jedecId} << kJedecShift | kChipRevisionB;
    r.answerWord(kWordA, a);
    r.answerWord(kWordB, b);
    r.answerWord(kFeatureWord, kFeatureLevel);
    auto name = r.answerData().subspan(kNameOffset - mailbox::kDataOffset, kNameSize);
    std::fill(name.begin(), name.end(), uint8_t{0});
    const std::string &text = reportedFirmwareVersion(r.adapter);
    std::copy_n(text.begin(), std::min(text.size(), kNameSize - 1), name.begin());
    return mailbox::status::kSuccess;
}

const CommandRegistration kRevision{mailbox::command::kReadRev, {answerRevision, 8, kRevisionSize}};

} // namespace
} // namespace pqdsim

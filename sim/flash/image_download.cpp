// The download command (0x1C): the firmware places a relative image in its
// flash itself. The first command (erase flag) announces the image's length
// and identifier and reserves room at the end of the image chain; when the
// chain leaves no erased room there, the firmware compacts it, dropping
// images whose load-list entry was removed. Each block command takes its
// block from the staging area and appends it (without a first command, the
// first block's header announces the image); with the last one the image
// is checked (length, both checksums, identifier) and only then its length
// word is programmed, which joins it to the chain and the flash load list.
#include <algorithm>
#include <numeric>

#include "board/board.h"
#include "boot/image_check.h"
#include "boot/load_lists.h"
#include "flash/flash.h"
#include "flash/flash_commands.h"

namespace pqdsim {
namespace {

constexpr unsigned kFlagsWord = 1, kCountWord = 3, kProgramIdWord = 4, kSecondWord = 5, kDataOffsetWord = 4;
constexpr uint32_t kWordSize = 4;
constexpr uint32_t kLengthWordSize = 4;
constexpr uint32_t kAnnounceSize = 24; // the first command carries words 1 to 5
constexpr uint32_t kIdentifiedBytes = 12; // length, program id and second word of a header

uint32_t typeOf(uint32_t programId) { return programId >> 24; }

uint32_t littleEndianWord(std::span<const uint8_t> bytes, std::size_t offset) {
    return uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 | uint32_t{bytes[offset + 2]} << 16 |
           uint32_t{bytes[offset + 3]} << 24;
}

uint32_t chainEnd(const std::vector<FlashImage> &chain) {
    return chain.empty() ? kImageChainStart : chain.back().offset + chain.back().length;
}

// The images worth keeping: in the chain and still naming a program.
std::vector<FlashImage> liveImages(const std::vector<FlashImage> &chain) {
    std::vector<FlashImage> live;
    std::copy_if(chain.begin(), chain.end(), std::back_inserter(live),
                 [](const FlashImage &i) { return namesProgram(i.programId); });
    return live;
}

// Room for `length` bytes at `offset`: erased, and the word after it too
// (where the chain must end) when the flash goes on.
bool erasedRoom(const FlashDevice &flash, uint64_t offset, uint32_t length) {
    if (offset + length > flash.size())
        return false;
    uint64_t span = std::min<uint64_t>(uint64_t{length} + kWordSize, flash.size() - offset);
    return flash.erased(static_cast<uint32_t>(offset), static_cast<uint32_t>(span));
}

// Rewrites the chain with the live images only, from 0x20000, everything
// after them erased.
void compact(Adapter &a, const std::vector<FlashImage> &live) {
    FlashDevice &flash = *flashOf(a);
    std::vector<std::vector<uint8_t>> kept;
    for (const FlashImage &image : live)
        kept.push_back(flash.copy(image.offset, image.length));
    for (uint32_t sector = kImageChainStart; sector < flash.size(); sector += FlashDevice::kSectorSize)
        flash.eraseSector(sector);
    uint32_t offset = kImageChainStart;
    for (const auto &bytes : kept) {
        flash.program(offset, bytes);
        offset += static_cast<uint32_t>(bytes.size());
    }
    rebuildFlashLoadList(a);
}

// Where an image of `length` bytes can go, compacting the chain when that
// makes the room; none when the flash cannot take it.
std::optional<uint32_t> makeRoom(Adapter &a, uint32_t length) {
    const FlashDevice &flash = *flashOf(a);
    std::vector<FlashImage> chain = imageChain(flash);
    uint32_t end = chainEnd(chain);
    if (erasedRoom(flash, end, length))
        return end;
    std::vector<FlashImage> live = liveImages(chain);
    uint64_t liveEnd = std::accumulate(live.begin(), live.end(), uint64_t{kImageChainStart},
                                       [](uint64_t sum, const FlashImage &i) { return sum + i.length; });
    if (liveEnd + length > flash.size())
        return std::nullopt;
    compact(a, live);
    return static_cast<uint32_t>(liveEnd);
}

bool holdsType(const FlashDevice &flash, uint32_t type) {
    auto live = liveImages(imageChain(flash));
    return std::any_of(live.begin(), live.end(), [&](const FlashImage &i) { return typeOf(i.programId) == type; });
}

// Reserves room for an image of `length` bytes named `programId` and
// `secondWord`, giving up any image announced before.
uint16_t reserve(Adapter &a, uint32_t length, uint32_t programId, uint32_t secondWord) {
    auto &download = changeReceiving(a);
    download.reset();
    if (length < kImageHeaderSize || length % kWordSize)
        return mailbox::status::kBadParameter;
    std::optional<uint32_t> offset = makeRoom(a, length);
    if (!offset)
        return holdsType(*flashOf(a), typeOf(programId)) ? mailbox::status::kNoRoomForType : mailbox::status::kNoRoom;
    download = ImageDownload{*offset, length, programId, secondWord, 0, {}, board(a).restarts};
    return mailbox::status::kSuccess;
}

uint16_t announce(MailboxRequest &r) {
    if (r.sendSize < kAnnounceSize)
        return mailbox::status::kCommandLength;
    return reserve(r.adapter, r.word(kCountWord), r.word(kProgramIdWord), r.word(kSecondWord));
}

// The received image as it will stand in flash: whole, its length word
// matching what was announced, both checksums zero, the identifier the one
// announced.
bool imageHolds(const FlashDevice &flash, const ImageDownload &d) {
    if (d.received != d.length)
        return false;
    std::vector<uint8_t> image = flash.copy(d.offset, d.length);
    std::copy(d.lengthWord.begin(), d.lengthWord.end(), image.begin());
    return littleEndianWord(image, 4) == d.programId && littleEndianWord(image, 8) == d.secondWord &&
           checkImage(image) == ImageCheck::Whole;
}

// Programs the block at `position` of the image; its bytes within the
// length word are held back.
uint16_t appendToImage(FlashDevice &flash, ImageDownload &d, std::span<const uint8_t> block) {
    uint32_t position = d.received;
    std::size_t held = 0;
    for (; held < block.size() && position + held < kLengthWordSize; ++held)
        d.lengthWord[position + held] = block[held];
    if (uint16_t status = statusOf(flash.program(d.offset + position + static_cast<uint32_t>(held), block.subspan(held))))
        return status;
    d.received += static_cast<uint32_t>(block.size());
    return mailbox::status::kSuccess;
}

// Without a first command, the first block starts the image: its header
// gives the length and the identifier.
uint16_t startFromBlock(Adapter &a, std::span<const uint8_t> block) {
    if (block.size() < kIdentifiedBytes)
        return mailbox::status::kNoDownload;
    return reserve(a, littleEndianWord(block, 0), littleEndianWord(block, 4), littleEndianWord(block, 8));
}

uint16_t receiveBlock(MailboxRequest &r) {
    Adapter &a = r.adapter;
    uint32_t count = r.word(kCountWord);
    if (count == 0 || count > kMaxBlock)
        return mailbox::status::kBadParameter;
    if (cutsBlockCommand(a))
        return mailbox::status::kPowerLost;
    auto block = stagedBlock(a, r.word(kDataOffsetWord), count);
    if (!block)
        return mailbox::status::kBadAddress;
    auto &download = changeReceiving(a);
    if (!download || download->restart != board(a).restarts)
        if (uint16_t status = startFromBlock(a, *block))
            return status;
    if (count > download->length - download->received)
        return mailbox::status::kBadParameter;
    FlashDevice &flash = *flashOf(a);
    if (uint16_t status = appendToImage(flash, *download, *block)) {
        download.reset();
        return status;
    }
    if (!(r.word(kFlagsWord) & mailbox::kLoadLast))
        return mailbox::status::kSuccess;
    ImageDownload done = *download;
    download.reset();
    if (!imageHolds(flash, done))
        return mailbox::status::kImageRefused; // its length word stays erased: never in the chain
    flash.program(done.offset, done.lengthWord);
    rebuildFlashLoadList(a);
    return mailbox::status::kSuccess;
}

uint16_t download(MailboxRequest &r) {
    if (uint16_t refused = admitFlashCommand(r))
        return refused;
    return r.word(kFlagsWord) & mailbox::kLoadErase ? announce(r) : receiveBlock(r);
}

// Flags, byte count and the identifier (or data offset) in words 1 to 5;
// a block command sends words 1 to 4 and the first command 1 to 5.
const CommandRegistration kDownload{mailbox::command::kLoadImage, {download, 20, 4}};

} // namespace
} // namespace pqdsim

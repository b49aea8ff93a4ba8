#include "flash/flash.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "config/config_area.h"
#include "image_builder.h"
#include "korvan/diag.h"
#include "program_text.h"

namespace pqdsim {

namespace {

namespace imagebuild = korvan::imagebuild;

constexpr uint32_t kChainEnd = 0xFFFFFFFFu;
constexpr uint32_t kProgramIdOffset = 4;
constexpr uint32_t kSecondWordOffset = 8;
constexpr uint32_t kLinkAddressOffset = 28;
constexpr uint32_t kWordSize = 4;
constexpr uint32_t kAnchorLastEntry = 4; // the anchor's second word names the last entry
// Adapter words reach the host in its own order: flash bytes, which hold
// little-endian words, are turned within each word on a big-endian host.
constexpr unsigned kHostFlip = std::endian::native == std::endian::little ? 0 : 3;

bool namesProgram(uint32_t programId) { return programId != 0 && programId != kChainEnd; }

// Flash as the adapter's processor reads it through its address space:
// read-only, each 32-bit word in host order.
class FlashWindow : public MemoryRegion {
  public:
    explicit FlashWindow(std::shared_ptr<const FlashDevice> flash) : flash_(std::move(flash)) {}
    bool read(uint32_t offset, std::span<uint8_t> out) const override {
        if (uint64_t{offset} + out.size() > flash_->size())
            return false;
        auto bytes = flash_->bytes();
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = bytes[(offset + i) ^ kHostFlip];
        return true;
    }
    bool write(uint32_t, std::span<const uint8_t>) override { return false; }

  private:
    std::shared_ptr<const FlashDevice> flash_;
};

// One entry of a load list as the firmware writes it.
struct ListedProgram {
    uint32_t address; // image header in the flash window, or program in RAM
    uint32_t size;
    uint32_t programId;
    uint32_t secondWord;
};

struct ListLayout {
    uint32_t anchor;
    uint32_t entries; // where the entries are kept
    uint32_t entryWords;
    unsigned programIdWord;
};
constexpr ListLayout kFlashLayout{KORVAN_MEM_FLASH_LOAD_LIST, kFlashListEntries, 6, 4};
constexpr ListLayout kRamLayout{KORVAN_MEM_RAM_LOAD_LIST, kRamListEntries, 9, 7};
static_assert(kFlashListEntries + kMaxListedImages * 6 * 4 <= kRamListEntries);
static_assert(kRamListEntries + kMaxListedImages * 9 * 4 <= kProgramsFrom);

// A circular list through the anchor: word 0 of each entry names the next
// (the anchor after the last), word 1 the previous (the anchor before the
// first); the anchor's two words name the first and the last entry.
void writeList(AdapterMemory &memory, const ListLayout &layout, const std::vector<ListedProgram> &programs) {
    std::size_t n = std::min<std::size_t>(programs.size(), kMaxListedImages);
    auto at = [&](std::size_t i) { return layout.entries + static_cast<uint32_t>(i) * layout.entryWords * kWordSize; };
    memory.writeWord(layout.anchor, n ? at(0) : layout.anchor);
    memory.writeWord(layout.anchor + kAnchorLastEntry, n ? at(n - 1) : layout.anchor);
    for (std::size_t i = 0; i < n; ++i) {
        std::array<uint32_t, 9> words{};
        words[0] = i + 1 < n ? at(i + 1) : layout.anchor;
        words[1] = i > 0 ? at(i - 1) : layout.anchor;
        words[2] = programs[i].address;
        words[3] = programs[i].size;
        words[layout.programIdWord] = programs[i].programId;
        words[layout.programIdWord + 1] = programs[i].secondWord;
        for (uint32_t w = 0; w < layout.entryWords; ++w)
            memory.writeWord(at(i) + w * kWordSize, words[w]);
    }
}

uint32_t littleEndian(std::span<const uint8_t> bytes, std::size_t offset) {
    std::array<uint8_t, kWordSize> w{};
    std::copy_n(bytes.begin() + offset, std::min<std::size_t>(kWordSize, bytes.size() - offset), w.begin());
    return uint32_t{w[0]} | uint32_t{w[1]} << 8 | uint32_t{w[2]} << 16 | uint32_t{w[3]} << 24;
}

// Loads a program (an image without its header) at `address` in RAM, word
// by word in host order; false when it does not fit where programs go.
bool loadProgram(AdapterMemory &memory, uint32_t address, std::span<const uint8_t> program) {
    if (address < kProgramsFrom || address % kWordSize || uint64_t{address} + program.size() > memory.ramSize())
        return false;
    for (std::size_t i = 0; i < program.size(); i += kWordSize)
        memory.writeWord(address + static_cast<uint32_t>(i), littleEndian(program, i));
    return true;
}

// The wakeup slot of a program type, as a byte offset in region 4.
std::optional<uint32_t> wakeupSlot(uint32_t programId) {
    switch (programId >> 24) {
    case 2:
        return 0;
    case 3:
        return 12;
    case 6:
        return 20;
    case 7:
        return 28;
    default:
        return std::nullopt;
    }
}

uint32_t hostWordAt(std::span<const uint8_t> region, uint32_t offset) {
    uint32_t w = 0;
    std::memcpy(&w, region.data() + offset, sizeof w);
    return w;
}

void putHostWord(std::span<uint8_t> region, uint32_t offset, uint32_t value) {
    std::memcpy(region.data() + offset, &value, sizeof value);
}

// Region 4 naming the last image of each wakeup type in the chain.
void nameImagesInWakeup(Adapter &a) {
    auto region = regionBytes(a, kWakeupRegion);
    for (const FlashImage &image : imageChain(*a.flash))
        if (auto slot = wakeupSlot(image.programId); slot && region.size() >= *slot + 8) {
            putHostWord(region, *slot, image.programId);
            putHostWord(region, *slot + kWordSize, image.secondWord);
        }
}

// The text a functional firmware image names itself by: word 2 of its
// program points (at its link address) at up to 23 characters.
std::string firmwareName(const FlashDevice &flash, const FlashImage &image) {
    constexpr uint32_t kTextPointer = kImageHeaderSize + 8;
    constexpr uint32_t kMaxText = 23;
    uint64_t text = uint64_t{flash.word(image.offset + kTextPointer) & ~3u} - image.linkAddress + image.offset +
                    kImageHeaderSize;
    std::string name;
    for (uint64_t at = text; at < text + kMaxText && at < image.offset + image.length; ++at) {
        uint8_t c = flash.bytes()[at];
        if (c == 0 || c == '\n')
            break;
        name += static_cast<char>(c);
    }
    return name;
}

// The functional firmware that region 4 names, loaded and listed.
void loadWakeupFirmware(Adapter &a, const std::vector<FlashImage> &chain, std::vector<ListedProgram> &ram) {
    auto region = regionBytes(a, kWakeupRegion);
    if (region.size() < 8)
        return;
    uint32_t programId = hostWordAt(region, 0);
    uint32_t secondWord = hostWordAt(region, kWordSize);
    if (!namesProgram(programId))
        return;
    a.firmwareVersion = firmwareVersionText(programId);
    auto found = std::find_if(chain.begin(), chain.end(), [&](const FlashImage &i) {
        return i.programId == programId && i.secondWord == secondWord;
    });
    if (found == chain.end())
        found = std::find_if(chain.begin(), chain.end(), [&](const FlashImage &i) { return i.programId == programId; });
    if (found == chain.end())
        return;
    if (std::string name = firmwareName(*a.flash, *found); !name.empty())
        a.firmwareVersion += " (" + name + ")";
    auto program = a.flash->bytes().subspan(found->offset + kImageHeaderSize, found->length - kImageHeaderSize);
    if (loadProgram(a.memory, found->linkAddress, program))
        ram.push_back({found->linkAddress, static_cast<uint32_t>(program.size()), programId, found->secondWord});
}

} // namespace

std::vector<FlashImage> imageChain(const FlashDevice &flash) {
    std::vector<FlashImage> chain;
    for (uint64_t offset = kImageChainStart; offset + kImageHeaderSize <= flash.size();) {
        auto at = static_cast<uint32_t>(offset);
        uint32_t length = flash.word(at);
        if (length == kChainEnd || length < kImageHeaderSize || offset + length > flash.size())
            break;
        chain.push_back(FlashImage{at, length, flash.word(at + kProgramIdOffset), flash.word(at + kSecondWordOffset),
                                   flash.word(at + kLinkAddressOffset)});
        offset += length;
    }
    return chain;
}

void powerOnFlash(Adapter &a) {
    const FlashContents &contents = a.flashContents;
    a.flash.reset();
    if (contents.size == 0)
        return;
    a.flash = std::make_shared<FlashDevice>(contents.size);
    uint32_t offset = kImageChainStart;
    for (const auto &image : contents.images) { // the world reader made sure they fit
        imagebuild::Bytes bytes = imagebuild::buildRelative(image);
        a.flash->program(offset, bytes);
        offset += static_cast<uint32_t>(bytes.size());
    }
    a.memory.map(kFlashWindow, a.flash->size(), std::make_shared<FlashWindow>(a.flash));
    if (!a.firmware.regions.count(kWakeupRegion))
        nameImagesInWakeup(a);
    startFromFlash(a);
}

void rebuildFlashLoadList(Adapter &a) {
    if (!a.flash)
        return;
    std::vector<ListedProgram> listed;
    for (const FlashImage &image : imageChain(*a.flash))
        if (namesProgram(image.programId))
            listed.push_back({kFlashWindow + image.offset, image.length, image.programId, image.secondWord});
    writeList(a.memory, kFlashLayout, listed);
}

void startFromFlash(Adapter &a) {
    if (!a.flash)
        return;
    rebuildFlashLoadList(a);
    std::vector<FlashImage> chain = imageChain(*a.flash);
    std::vector<ListedProgram> ram;
    loadWakeupFirmware(a, chain, ram);
    for (const auto &program : a.flashContents.ramPrograms) {
        imagebuild::Bytes bytes = imagebuild::buildRelative(program);
        auto body = std::span<const uint8_t>(bytes).subspan(kImageHeaderSize);
        if (loadProgram(a.memory, program.linkAddress, body))
            ram.push_back({program.linkAddress, static_cast<uint32_t>(body.size()), program.programId,
                           program.secondWord});
    }
    writeList(a.memory, kRamLayout, ram);
}

void forgetFlashImage(Adapter &a, uint32_t imageAddress) {
    if (!a.flash || imageAddress < kFlashWindow)
        return;
    uint64_t offset = uint64_t{imageAddress} - kFlashWindow + kProgramIdOffset;
    if (offset + kWordSize <= a.flash->size())
        a.flash->program(static_cast<uint32_t>(offset), std::array<uint8_t, kWordSize>{}); // clears bits only
}

std::string firmwareVersionText(uint32_t programId) {
    return imagebuild::formatVersion(programId & 0xFFFFu, true);
}

} // namespace pqdsim
